#pragma once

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
#include "app/picture_controller.h"
#include "convert/conversion.h"
#include "convert/conversion_job.h"
#include "image/image_object.h"

class CBatchProgressRow;
class CBatchRunner;
class CHotSyncBox;
class COptionsForm;
class CPreviewWnd;
class IAsk;
class IWorkStages;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;
class QShowEvent;
class QToolButton;

// The main window: the input and output files, the options form, the pane with the chosen
// picture (or the batch's picture shown, with arrows), the HotSync box, and "&Convert" (write
// one database, or a batch's) and "&Preview" (show the converted result). It lays out its
// parts and wires them: the form (COptionsForm), the picture and its work (CPictureController),
// the batch (CBatchRunner and its progress row) and the HotSync box (CHotSyncBox); files
// come from Browse, a drop or the program's arguments. The options are read from the settings
// when it is made and written back when it goes; the chosen HotSync user when it closes.
class CConvertDlg : public QDialog {
    Q_OBJECT

public:
    // Makes the parts, fills them from the settings and lists the HotSync users. Messages and
    // questions go to `pAsk` (null: the real boxes), which outlives the dialog; `pStages`
    // (null: none) is told before each piece of work, on its worker thread.
    explicit CConvertDlg(QWidget* pParent = nullptr, IAsk* pAsk = nullptr, IWorkStages* pStages = nullptr);
    // Saves the options and lets go of the pictures.
    ~CConvertDlg() override;

    // Work runs off the user-interface thread (loading, previewing, converting).
    [[nodiscard]] bool IsBusy() const;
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
    // Escape during a batch is its Cancel: the batch stops after the pictures in hand and
    // the dialog stays, with its selection.
    void keyPressEvent(QKeyEvent* event) override;
    // While work runs, closing waits for it (and cancels a batch); the dialog then closes as
    // asked. Closing saves the chosen user, once.
    void done(int result) override;

private slots:
    void OnBrowseInput();
    void OnBrowseOutput();
    void OnConvert();
    void OnPreview();
    // A depth, halftoning or gamma change: a preview already shown is made again.
    void OnOptionChanged();
    // The picture is loaded again for the new size.
    void OnSizeChanged();
    // The pane's arrows: the previous or next picture of the batch.
    void OnStepPicture(int step);
    void OnCancelBatch();
    // Disables the commands that would start other work while work runs; afterwards the
    // focus goes back, and a close or an option change asked for meanwhile happens.
    void OnBusyChanged(bool busy);
    void OnBatchProgress(int done, const QString& current);
    void OnBatchFinished();

private:
    // Makes the controls and parts, their layout, object names and tab order.
    void BuildControls();
    void ConnectControls();
    // A file of a drop (or several) becomes the input; a drop without one changes nothing
    // but still refreshes the pane.
    void OnDropFiles(const QMimeData* drop);
    // Runs a command: one whose allocation fails says so and leaves everything as it was.
    void Guarded(const std::function<void()>& command);
    // Every refusal and failure the dialog shows goes through here, out of memory included;
    // `path` (may be empty) is the file it is about.
    void ShowFailure(const Failure& failure, const QString& path = {});
    // The same for work that followed: nothing to say when it succeeded.
    void ShowIfOutOfMemory(const std::optional<Failure>& refusal);
    // The part of ChooseInputFile after its picture loaded (or did not).
    void FinishChoosingInput(const QString& path, CPictureController::ChosenPicture chosen);
    // The size list follows the picture just chosen (one, or a batch's first), as its load
    // chose the size: the notice, or "" when the size stays.
    QString FitChosenPicture(const CPictureController::ChosenPicture& chosen);
    // The part of OnConvert once the picture is loaded: the title, the questions, the write.
    void ConvertLoadedPicture(const QString& inputFile, const QString& outputFile);
    // The batch as the engine's job plans it: its pictures, into the folder chosen.
    [[nodiscard]] ConversionRequest BatchRequest() const;
    // How a picture is run now: the form's options, dated now.
    [[nodiscard]] RunSettings RunSettingsNow() const;
    // Convert for a batch: plans it, asks once before replacing files it did not write, and
    // starts it on the worker threads; OnBatchFinished follows when the last picture is done.
    void ConvertBatch();
    // The input, output and title boxes for what is chosen (one picture or a batch).
    void ShowPaths();
    // The batch's picture `index` in the pane, as a chosen picture is shown; `shown` (may be
    // empty) follows once the pane shows it.
    void ShowBatchPicture(int index, const std::function<void()>& shown = {});
    // The picture the pane and a single conversion are about: the input box, or the batch's
    // picture shown. Each command hands it to the picture controller first.
    [[nodiscard]] QString CurrentInput() const;
    // The note for an empty pane and the banner over the picture; nothing for "".
    void ShowPaneNote(const QString& text);

    IAsk& m_ask;
    IWorkStages* m_pStages = nullptr;
    // The controls and parts; children of the dialog, which owns them.
    QLineEdit* m_editInputFile = nullptr;
    QPushButton* m_btnBrowseInput = nullptr;
    QLineEdit* m_editOutputFile = nullptr;
    QPushButton* m_btnBrowseOutput = nullptr;
    COptionsForm* m_pForm = nullptr;
    QPushButton* m_btnPreview = nullptr;
    CHotSyncBox* m_pHotSync = nullptr;
    CPreviewWnd* m_pPreviewWnd = nullptr;
    QLabel* m_labelPictureSize = nullptr;
    QPushButton* m_btnConvert = nullptr;
    QToolButton* m_btnPrevPicture = nullptr;  // shown for a batch
    QToolButton* m_btnNextPicture = nullptr;
    QLabel* m_labelBatchPicture = nullptr;     // "2 of 40: name.jpg"
    CBatchProgressRow* m_pProgressRow = nullptr;  // shown while a batch runs
    // Destroyed first by the destructor (the batch, then the picture's work), before the
    // controls they report to.
    std::unique_ptr<CPictureController> m_pPicture;
    std::unique_ptr<CBatchRunner> m_pBatch;

    // The settings as loaded; the form holds the options from then on.
    DialogSettings m_settings;
    FileDialogRunner m_fnFileDialogRunner;  // empty: the file dialogs run modally
    int m_nOpenFilterIndex = 0;             // 0-based in BuildNameFilters; never stored
    QSet<QString> m_writtenOutputs;         // absolute paths this run wrote; replaced without asking
    bool m_bShownOnce = false;
    bool m_bClosed = false;           // done() has saved the user already
    bool m_bRefreshing = false;       // an option change is being followed
    bool m_bRefreshPending = false;   // an option changed while work ran
    bool m_bCloseRequested = false;   // the dialog was closed while work ran
    int m_nCloseResult = 0;

    // The batch, when more than one picture is chosen; the picture shown is the input then.
    QStringList m_batch;
    QStringList m_batchRefused;  // "path: reason" for each file named or found that is no picture
    int m_nBatchShown = 0;
    QString m_strOutputFolder;  // empty: each output beside its input
    QStringList m_startFiles;
    QPointer<QWidget> m_pFocusBeforeWork;  // where the focus goes back when work ends
};
