#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDialog>
#include <QSet>
#include <QString>
#include <QStringList>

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
class QPushButton;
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
    // Chooses `path` as the input, as Browse and a drop do: a file that is not a picture
    // this program can read is refused with a message, and input, output and title keep
    // their values. 1 chosen, 0 refused.
    int ChooseInputFile(const QString& path);
    // The 1-based filter last chosen in the open dialog; kept for the dialog's life.
    [[nodiscard]] int OpenFilterIndex() const { return m_nOpenFilterIndex; }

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

private:
    // Makes the controls, their layout, object names and tab order.
    void BuildControls();
    void ConnectControls();
    // The fields into the members, in the order install, compression, gamma, input, output,
    // halftoning, title, depth, size. The first refused value stops there: its message is
    // shown and it takes the focus; the members before it have the fields' values and the
    // ones after keep theirs. true when every value passed.
    bool SaveFields();
    // The members into the fields. A list row outside its list selects nothing; a text
    // longer than its field's limit is shown whole (and refused by the next SaveFields).
    void ShowFields();
    // The line under the Title box: the characters of `title` the handheld's character set
    // lacks (stored as '?'); hidden when there are none.
    void ShowTitleLacks(const QString& title);
    // Marks the gamma box (a red frame, the range in its tooltip, property "refused") while
    // its text is one the conversion refuses.
    void MarkGamma();
    // SaveFields' refusal: the message, then the focus (and the text selected) in `field`.
    void RefuseField(QWidget* field, const QString& message);
    // The conversion options the members hold, without the title.
    [[nodiscard]] ConvertOptions GatherOptions() const;
    // Nothing when m_pImage holds the picture of m_strInputFile at the chosen size; reads
    // the file only while m_pImage is empty. Else why it does not load.
    std::optional<Failure> LoadInputImage();
    // Hands the pane the source picture (convert 0) or a fresh preview conversion (1), or
    // nothing when the input does not load, answering why.
    std::optional<Failure> RefreshPreview(int convert);
    // The same for a refresh after an option changed: the pan stays where it was when the
    // picture keeps its size.
    void ShowPicture(CImageObject* picture, bool keepPan);
    // The size list's box; 0 x 0 at "Original size".
    [[nodiscard]] FitBox ChosenBox() const;
    void ShowPictureSize();
    // The pane lets go of m_pImage before a load replaces it.
    void ForgetSourceInPane();
    // Runs `work` off the user-interface thread with the busy state shown: wait cursor,
    // `text` in the pane, the commands that would start other work disabled.
    void RunBusy(const QString& text, const std::function<void()>& work);
    void SetBusy(bool busy, const QString& text);
    // Lists the HotSync users and disables "Auto Install" when there are none. Selects the
    // user named `savedName`, or nobody when that name is not listed (the pane says so);
    // without a name, the row `savedRow` (a row outside the list selects nobody).
    void FillUserList(const QStringList& users, std::int32_t savedRow, const std::optional<QString>& savedName);
    // After a written conversion with "Auto Install": queues the output for the chosen user,
    // telling the person when it could not be queued (no user chosen, or the aide refused).
    // true when it was queued.
    bool InstallOutputFile();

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
    CPreviewWnd* m_pPreviewWnd = nullptr;
    QLabel* m_labelPictureSize = nullptr;
    QLabel* m_labelTitleLacks = nullptr;
    QComboBox* m_cbSize = nullptr;
    QPushButton* m_btnConvert = nullptr;

    // The values the fields were last taken into (SaveFields) or shown from (ShowFields).
    DialogSettings m_settings;  // the options kept between runs; a list without a row holds -1
    QString m_strInputFile;
    QString m_strOutputFile;
    QString m_strTitle;

    std::unique_ptr<CImageObject> m_pImage;         // the chosen picture at the chosen size; null: to load
    std::unique_ptr<CImageObject> m_pPreviewImage;  // replacing it frees the previous preview
    std::unique_ptr<CInstallAide> m_pInstallAide;  // opened once, when the dialog is made
    FileDialogRunner m_fnFileDialogRunner;         // empty: the file dialogs run modally
    int m_nOpenFilterIndex = 1;
    QSet<QString> m_writtenOutputs;                // absolute paths this run wrote; replaced without asking
    QString m_strStartFile;                        // chosen once the dialog is first shown
    int m_nPictureWidth = 0;                       // the chosen picture as it stands; 0 unknown
    int m_nPictureHeight = 0;
    bool m_bShownOnce = false;
    bool m_bClosed = false;                        // done() has saved the user already
    bool m_bPreviewShown = false;                  // the pane shows a preview, kept current
    bool m_bRefreshing = false;                    // an option change is being followed
    bool m_bBusy = false;                          // work runs off the user-interface thread
    bool m_bRefreshPending = false;                // an option changed while work ran
    bool m_bCloseRequested = false;                // the dialog was closed while work ran
    int m_nCloseResult = 0;
};
