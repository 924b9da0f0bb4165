#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "convert/conversion.h"
#include "convert/conversion_job.h"
#include "convert/convert_options.h"

class CImageObject;
class COptionsForm;
class CPreviewWnd;
class IWorkStages;
class QThreadPool;

// The picture the dialog is about: the file it comes from, its pixels loaded at the chosen
// size, and what the pane shows of it (the picture as it is, or a preview conversion). Loads,
// previews and conversions run on a pool of its own, one request at a time: each start is a
// new request, and the result of an older one still running is dropped. The pane is handed
// pictures it holds itself, so that nothing it paints goes away under it.
class CPictureController : public QObject {
    Q_OBJECT

public:
    // What a piece of work hands its continuation: nothing when it succeeded, else why not
    // (Refusal::kOutOfMemory when an allocation failed).
    using WorkThen = std::function<void(const std::optional<Failure>&)>;

    // `pane` and `form` (whose options the work reads) outlive the controller; `stages`
    // (may be null) is told before each piece of work, on its worker thread.
    CPictureController(CPreviewWnd& pane, const COptionsForm& form, IWorkStages* stages, QObject* pParent = nullptr);
    // Work still running finishes unseen: its result is dropped, and what it reads it holds
    // itself.
    ~CPictureController() override;

    // Work runs off the user-interface thread (a load, a preview, a conversion, a batch).
    [[nodiscard]] bool IsBusy() const { return m_bBusy; }
    // A new choice of input may be taken: nothing runs, or only a load or a preview, which
    // gives way to it. A conversion does not.
    [[nodiscard]] bool TakesChoice() const { return !m_bBusy || m_bWorkSupersedable; }
    // The pane shows a preview conversion, which follows the options.
    [[nodiscard]] bool PreviewShown() const { return m_bPreviewShown; }
    // The pool, made at its first use: every worker of the dialog runs on it.
    QThreadPool& Pool();

    // The file the picture comes from (native separators); "" for none.
    [[nodiscard]] const QString& Input() const { return m_strInput; }
    // Another file: its pixels load when they are next needed.
    void SetInput(const QString& path);
    // The loaded pixels go (a new size, another file), and the pane lets go of them.
    void Forget();
    [[nodiscard]] int Width() const { return m_nPictureWidth; }
    [[nodiscard]] int Height() const { return m_nPictureHeight; }
    // What will be written: the size as it stands, and the fitted size when the chosen size
    // changes it.
    [[nodiscard]] QString SizeText() const;

    // What a choice loads, the file opened once for it: the size from its header, then the
    // pixels at the size the choice takes.
    struct ChosenPicture {
        Result<std::unique_ptr<CImageObject>> picture = Failure{Refusal::kCannotOpen, {}};  // set by the load
        int width = 0;  // upright, as it stands; 0 x 0 when the header was not read
        int height = 0;
        SizeChoice size = SizeChoice::kOriginal;  // the size the pixels were loaded at
    };
    // Loads `path` off this thread, without taking it: at the form's size, or (`chooseSize`)
    // at the size SizeForChosenPicture gives the picture's own, so that a photo too large at
    // the chosen size loads fitted at once. `then` follows with the picture or why not. A new
    // choice gives way to it.
    void LoadFile(const QString& path, bool chooseSize, std::function<void(ChosenPicture)> then);
    // `path` is the input now, with its pixels `picture` (null: to load when needed) and its
    // size as it stands.
    void Take(const QString& path, std::unique_ptr<CImageObject> picture, int width, int height);
    // Calls `then` with nothing once the input's pixels are loaded at the chosen size (off
    // this thread, only when they are not loaded yet), else with why they do not load.
    // `supersedable`: a new choice of input drops it (a load for the pane), or not (for a
    // conversion).
    void Load(bool supersedable, WorkThen then);
    // Hands the pane the input as it is (`convert` false) or a fresh preview conversion, or
    // nothing when the input does not load; then calls `then` (may be empty) with why not.
    // `keepPan`: a refresh after an option change keeps the pan where the picture keeps its
    // size. Neither is called when a newer request superseded this one.
    void Refresh(bool convert, bool keepPan, WorkThen then = {});
    // Runs the planned `picture` from the loaded input (RunPictureFrom: the pixels the pane
    // shows, so the file is not opened again) with `settings` off this thread; `then`
    // follows with what became of it.
    void Convert(const PlannedPicture& picture, const RunSettings& settings,
                 std::function<void(const PictureOutcome&)> then);
    // A new choice drops the result of the work still running for an earlier one.
    void Supersede();
    // Busy with work of another (a batch): no new request may drop it. `text` shows in the pane.
    void Occupy(const QString& text);
    // That work is over.
    void Release();

signals:
    // The busy state changed: the window disables the commands that would start other work.
    void busyChanged(bool busy);

private:
    // Starts `work` on the pool with the busy state shown (`text` in the pane); `then` follows
    // on this thread when it is over, with true when an allocation failed, unless a newer
    // request came meanwhile. `work` must reach nothing of the controller: it gets copies and
    // shared pointers.
    void StartWork(const QString& text, bool supersedable, std::function<void()> work,
                   std::function<void(bool outOfMemory)> then);
    void SetBusy(bool busy, const QString& text);
    void ShowPicture(std::shared_ptr<const CImageObject> picture, bool keepPan);

    CPreviewWnd& m_pane;
    const COptionsForm& m_form;
    IWorkStages* m_pStages = nullptr;
    QString m_strInput;
    QString m_strLoadedFile;  // the file m_pImage was read from
    // The input at the chosen size; null: to load. Shared with the pane and with a worker
    // reading it, which may still run after a new choice replaced it here.
    std::shared_ptr<CImageObject> m_pImage;
    int m_nPictureWidth = 0;  // the input as it stands; 0 unknown
    int m_nPictureHeight = 0;
    bool m_bPreviewShown = false;
    bool m_bBusy = false;
    bool m_bWorkSupersedable = false;
    std::uint64_t m_nWorkGeneration = 0;  // the latest request; older results are dropped
    std::unique_ptr<QThreadPool> m_pWorkPool;
};
