#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "convert/conversion.h"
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
    // Reads the input's header: its size as it stands (0 x 0 when it cannot be read).
    void ReadSize();
    [[nodiscard]] int Width() const { return m_nPictureWidth; }
    [[nodiscard]] int Height() const { return m_nPictureHeight; }
    // What will be written: the size as it stands, and the fitted size when the chosen size
    // changes it.
    [[nodiscard]] QString SizeText() const;

    // Loads `path` with the form's options off this thread, without taking it: `then`
    // follows with the picture or why not. A new choice gives way to it.
    void LoadFile(const QString& path, std::function<void(Result<std::unique_ptr<CImageObject>>)> then);
    // `path` is the input now, with its pixels `picture` (null: to load when needed).
    void Take(const QString& path, std::unique_ptr<CImageObject> picture);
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
    // Converts the loaded input with `options` and writes the database over `output` off this
    // thread; `then` follows with nothing when written, else the failure (a write's system
    // reason as its detail), and whether the record had to be stored uncompressed.
    void Convert(const ConvertOptions& options, const std::string& output,
                 std::function<void(const std::optional<Failure>&, bool storedUncompressed)> then);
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
