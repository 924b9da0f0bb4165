#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/batch_convert.h"
#include "app/dialog_settings.h"
#include "app/file_selection.h"
#include "convert/conversion.h"
#include "convert/convert_options.h"
#include "image/image_object.h"

class CInstallAide;
class CPreviewWnd;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QMimeData;
class QProgressBar;
class QPushButton;
class QThreadPool;
class QToolButton;
template <typename T>
class QFutureWatcher;
class QRadioButton;
class QShowEvent;

// The main dialog: every conversion option, the source picture and the latest preview,
// and the two commands "&Convert" (write the database file) and "&Preview" (show the
// converted result). The options are read from the settings when it is made and written
// back when it goes; the chosen HotSync user when it closes.
class CConvertDlg : public QDialog {
    Q_OBJECT

public:
    // Makes the controls, fills them from the settings and lists the HotSync users.
    explicit CConvertDlg(QWidget* pParent = nullptr);
    // Saves the options and lets go of the pictures.
    ~CConvertDlg() override;

    // Work runs off the user-interface thread (loading, previewing, converting).
    [[nodiscard]] bool IsBusy() const { return m_bBusy; }
    // Runs the open and save dialogs of the two "Browse..." buttons in place of the modal
    // run (see FileDialogRunner); an empty function brings the modal run back.
    void SetFileDialogRunner(FileDialogRunner run);
    // A file to choose as soon as the dialog is first shown, as if it had been dropped (the
    // program's file argument).
    void SetStartFile(const QString& path);
    // Several files or folders to choose once the dialog is first shown (the program's file
    // arguments); one file behaves as SetStartFile.
    void SetStartFiles(const QStringList& paths);
    // Chooses `path` as the input, as Browse and a drop do: a file that is not a picture
    // this program can read is refused with a message, and input, output and title keep
    // their values. The picture loads off this thread; inputChoiceSettled tells the outcome.
    // A choice made while an earlier one (or a preview) still loads supersedes it: the
    // earlier result is never shown. While a conversion runs the choice is not taken.
    void ChooseInputFile(const QString& path);
    // Chooses what a multiple choice or a drop names: one picture is ChooseInputFile; several
    // files, or a folder (the pictures directly in it), make a batch, whose first picture
    // the pane shows. Files that cannot be in it are listed in the summary with their reason.
    // Refused when nothing in it converts (the message lists why). inputChoiceSettled follows.
    void ChooseInputFiles(const QStringList& paths);
    // The pictures of the batch chosen; 0 for a single picture (or none).
    [[nodiscard]] int BatchSize() const { return static_cast<int>(m_batch.size()); }
    // The 0-based position of the filter last chosen in the open dialog; kept for the
    // dialog's life, not stored.
    [[nodiscard]] int OpenFilterIndex() const { return m_nOpenFilterIndex; }

signals:
    // A choice of ChooseInputFile(s) is over: true when it was chosen and the pane shows it,
    // false when it was refused (the message has been shown) or not taken. Not emitted for a
    // choice that a newer one superseded.
    void inputChoiceSettled(bool chosen);

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // While work runs, closing waits for it; the dialog then closes as asked. Closing takes
    // the fields into the members (validation included) and saves the chosen user, once.
    void done(int result) override;

private slots:
    void OnBrowseInput();
    void OnBrowseOutput();
    void OnConvert();
    // The first local file of the drop becomes the input; a drop without one changes nothing
    // but still refreshes the pane.
    void OnDropFiles(const QMimeData* drop);
    void OnPreview();
    // A depth, halftoning, gamma or size change: a preview already shown is made again.
    void OnOptionChanged();
    void OnSizeChanged();
    // The pane's arrows: the previous or next picture of the batch.
    void OnStepPicture(int step);
    void OnCancelBatch();
    // The chosen user's queue in a small window of its own, with Remove.
    void OnShowQueued();

private:
    // Makes the controls, their layout, object names and tab order.
    void BuildControls();
    void ConnectControls();
    // The checks a command makes before it uses the boxes (gamma, then the title): the first
    // refused value's message is shown and its box takes the focus. true when all pass.
    // Choosing a picture needs none of them.
    bool CheckFields();
    // The stored settings into the controls, once, when the dialog is made. A list row
    // outside its list selects nothing.
    void ShowSettings();
    // What the controls show, as settings to keep; a gamma the conversion refuses keeps the
    // stored one.
    [[nodiscard]] DialogSettings FormSettings() const;
    // The picture the pane and a single conversion are about: the input box, or the batch's
    // picture shown.
    [[nodiscard]] QString CurrentInput() const;
    // The line under the Title box: the characters of `title` the handheld's character set
    // lacks (stored as '?'); hidden when there are none.
    void ShowTitleLacks(const QString& title);
    // Marks the gamma box (a red frame, the range in its tooltip, property "refused") while
    // its text is one the conversion refuses.
    void MarkGamma();
    // CheckFields' refusal: the message, then the focus (and the text selected) in `field`.
    void RefuseField(QWidget* field, const QString& message);
    // The conversion options the members hold, without the title.
    [[nodiscard]] ConvertOptions GatherOptions() const;
    // What a piece of work hands its continuation: nothing when it succeeded, else why not
    // (Refusal::kOutOfMemory when an allocation failed).
    using WorkThen = std::function<void(std::optional<Failure>)>;
    // Calls `then` with nothing once m_pImage holds the picture of CurrentInput() at the
    // chosen size, reading the file off this thread only while m_pImage is empty; else with
    // why it does not load. `supersedable` as StartWork.
    void LoadInputImage(bool supersedable, WorkThen then);
    // Hands the pane the source picture (convert 0) or a fresh preview conversion (1), or
    // nothing when the input does not load; then calls `then` (may be empty) with why not.
    // Neither is called when a newer request superseded this one.
    void RefreshPreview(int convert, WorkThen then = {});
    // The same for a refresh after an option changed: the pan stays where it was when the
    // picture keeps its size.
    void ShowPicture(CImageObject* picture, bool keepPan);
    // The size list's box; 0 x 0 at "Original size".
    [[nodiscard]] FitBox ChosenBox() const;
    void ShowPictureSize();
    // The pane lets go of m_pImage before a load replaces it.
    void ForgetSourceInPane();
    // Starts `work` on the dialog's pool with the busy state shown (wait cursor, `text` in
    // the pane, the commands that would start other work disabled); `then` follows on this
    // thread when it is over, with true when an allocation failed. `work` must reach nothing
    // of the dialog: it gets copies and shared pointers. Each start is a new request that
    // drops the result of any earlier one still running. A `supersedable` piece of work (a
    // load or a preview) gives way to a new choice of input; a conversion does not.
    void StartWork(const QString& text, bool supersedable, std::function<void()> work,
                   std::function<void(bool outOfMemory)> then);
    // A new choice drops the result of the work still running for an earlier one.
    void SupersedeWork();
    // The work pool, made at its first use: loads, previews and batches run on it.
    QThreadPool& WorkPool();
    void SetBusy(bool busy, const QString& text);
    // The part of ChooseInputFile after its picture loaded (or did not).
    void FinishChoosingInput(const QString& path, Result<std::unique_ptr<CImageObject>> loaded);
    // The part of OnConvert once the picture is loaded: the title, the questions, the write.
    void ConvertLoadedPicture(const QString& inputFile, const QString& outputFile);
    // Lists the HotSync users and disables "Auto Install" when there are none. Selects the
    // user named `savedName`, or nobody when that name is not listed (the pane says so);
    // without a name, the row `savedRow` (a row outside the list selects nobody).
    void FillUserList(const QStringList& users, std::int32_t savedRow, const std::optional<QString>& savedName);
    // After a written conversion with "Auto Install": queues `output` for the chosen user.
    // "" when queued, else what failed and why, to follow what was written in one message.
    QString InstallOutputFile(const QString& output);
    // Before a conversion with "Auto Install": when a database of the name `options` gives is
    // queued for the chosen user from another file, asks whether to replace it (No being
    // the default); No gives `options` a name nothing queued has and says so in
    // `renamedNote`.
    void AskAboutQueuedName(ConvertOptions& options, const QString& output, QString& renamedNote);
    // Convert for a batch: plans it, asks once before replacing files it did not write, and
    // starts it on the worker threads; FinishBatch follows when the last picture is done.
    void ConvertBatch();
    void FinishBatch();
    // The input, output and title boxes for what is chosen (one picture or a batch).
    void ShowPaths();
    // The batch's picture `index` in the pane, as a chosen picture is shown; `shown` (may be
    // empty) follows once the pane shows it.
    void ShowBatchPicture(int index, const std::function<void()>& shown = {});

    // The controls; children of the dialog, which owns them.
    QLineEdit* m_editInputFile = nullptr;
    QPushButton* m_btnBrowseInput = nullptr;
    QLineEdit* m_editOutputFile = nullptr;
    QPushButton* m_btnBrowseOutput = nullptr;
    QLineEdit* m_editTitle = nullptr;
    QComboBox* m_cbGrayScale = nullptr;
    QButtonGroup* m_groupProcess = nullptr;  // ids are the Halftone values
    QRadioButton* m_rbProcessNone = nullptr;
    QRadioButton* m_rbProcessDither = nullptr;
    QRadioButton* m_rbProcessDiffusion = nullptr;
    QLineEdit* m_editGamma = nullptr;
    QComboBox* m_cbCompress = nullptr;
    QPushButton* m_btnPreview = nullptr;
    QCheckBox* m_chkInstall = nullptr;
    QComboBox* m_cbUser = nullptr;
    QPushButton* m_btnQueued = nullptr;
    CPreviewWnd* m_pPreviewWnd = nullptr;
    QLabel* m_labelPictureSize = nullptr;
    QLabel* m_labelTitleLacks = nullptr;
    QLabel* m_labelTitleName = nullptr;   // the database name, under a title longer than it
    QComboBox* m_cbSize = nullptr;
    QPushButton* m_btnConvert = nullptr;
    QToolButton* m_btnPrevPicture = nullptr;   // shown for a batch
    QToolButton* m_btnNextPicture = nullptr;
    QLabel* m_labelBatchPicture = nullptr;      // "2 of 40: name.jpg"
    QWidget* m_progressRow = nullptr;           // shown while a batch runs
    QProgressBar* m_progress = nullptr;         // "12 of 40"
    QLabel* m_labelProgress = nullptr;          // the picture in hand
    QPushButton* m_btnCancel = nullptr;

    // The settings as loaded; the controls hold the options from then on. Only what no
    // control shows is kept here: the last fit size.
    DialogSettings m_settings;
    QString m_strLoadedFile;  // the file m_pImage was read from

    // CurrentInput() at the chosen size; null: to load. Shared with the preview or conversion
    // reading it on a worker, which may still run after a new choice replaced it here.
    std::shared_ptr<CImageObject> m_pImage;
    std::unique_ptr<CImageObject> m_pPreviewImage;  // replacing it frees the previous preview
    std::unique_ptr<CInstallAide> m_pInstallAide;  // opened once, when the dialog is made
    FileDialogRunner m_fnFileDialogRunner;         // empty: the file dialogs run modally
    int m_nOpenFilterIndex = 0;                    // 0-based in BuildNameFilters; never stored
    QSet<QString> m_writtenOutputs;                // absolute paths this run wrote; replaced without asking
    int m_nPictureWidth = 0;                       // the chosen picture as it stands; 0 unknown
    int m_nPictureHeight = 0;
    bool m_bShownOnce = false;
    bool m_bUserChanged = false;                   // the user list's choice changed since it was filled
    bool m_bClosed = false;                        // done() has saved the user already
    bool m_bPreviewShown = false;                  // the pane shows a preview, kept current
    bool m_bRefreshing = false;                    // an option change is being followed
    bool m_bBusy = false;                          // work runs off the user-interface thread
    bool m_bRefreshPending = false;                // an option changed while work ran
    bool m_bCloseRequested = false;                // the dialog was closed while work ran
    bool m_bWorkSupersedable = false;              // the work running gives way to a new choice
    std::uint64_t m_nWorkGeneration = 0;           // the latest request; older results are dropped
    int m_nCloseResult = 0;

    // The batch, when more than one picture is chosen; m_strInputFile is then the one shown.
    QStringList m_batch;
    std::vector<BatchRefusal> m_batchRefused;     // named or found, but not pictures
    int m_nBatchShown = 0;
    QString m_strOutputFolder;                   // empty: each output beside its input
    std::vector<BatchPicture> m_batchPlan;       // the batch being converted
    std::vector<BatchItemResult> m_batchResults;  // filled as the pictures finish
    std::shared_ptr<std::atomic<bool>> m_pCancelBatch;  // shared with the workers
    QFutureWatcher<BatchItemResult>* m_pBatchWatcher = nullptr;  // a child while a batch runs
    std::unique_ptr<QThreadPool> m_pWorkPool;    // every worker of the dialog, made at its first use
    QStringList m_startFiles;
    QPointer<QWidget> m_pFocusBeforeWork;  // where the focus goes back when work ends
};
