#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QIcon>
#include <QString>
#include <QStringList>

#include "app/dialog.h"
#include "app/file_selection.h"
#include "convert/convert_options.h"
#include "image/image_object.h"

class CInstallAide;
class CPreviewWnd;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QMimeData;

// The main dialog: every conversion option, the source picture and the latest preview,
// and the two commands "&Convert" (write the database file) and "&Preview" (show the
// converted result). Options are read from the settings store when it is constructed and
// written back when it goes.
class CConvertDlg : public CDialog {
    Q_OBJECT

public:
    explicit CConvertDlg(QWidget* pParent = nullptr);
    // Work runs off the user-interface thread (loading, previewing, converting).
    [[nodiscard]] bool IsBusy() const { return m_bBusy; }
    // Saves the five options and deletes the preview picture.
    ~CConvertDlg() override;
    // Takes the controls into the members and saves the chosen HotSync user.
    int DestroyWindow() override;

    // Runs the open and save dialogs of the two "Browse..." buttons in place of the modal
    // run (see FileDialogRunner); an empty function brings the modal run back.
    void SetFileDialogRunner(FileDialogRunner run);
    // A file to choose as soon as the dialog is initialised, as if it had been dropped
    // (the program's file argument).
    void SetStartFile(const QString& path);
    // Chooses `path` as the input, as Browse and a drop do: a file that is not a picture
    // this program can read is refused with a message, and input, output and title keep
    // their values. 1 chosen, 0 refused.
    int ChooseInputFile(const QString& path);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    int OnInitDialog() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // While work runs, closing waits for it; the dialog then closes as asked.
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
    // The conversion options the members hold, without the title.
    [[nodiscard]] ConvertOptions GatherOptions() const;
    // TRUE when m_image holds a usable picture of m_strInputFile; reads the file only
    // while m_bImageLoaded is clear.
    int LoadInputImage();
    // Hands the pane the source picture (convert 0) or a fresh preview conversion (1), or
    // nothing when the input does not load.
    void RefreshPreview(int convert);
    // The same for a refresh after an option changed: the pan stays where it was when the
    // picture keeps its size.
    void ShowPicture(CImageObject* picture, bool keepPan);
    // The size list's box; 0 x 0 at "Original size".
    [[nodiscard]] FitBox ChosenBox() const;
    // Makes the control changes that are not the template's: tooltips, read-only looks, the
    // user list following "Auto Install", the halftoning group's tab stop.
    void PolishControls();
    void ShowPictureSize();
    // The pane lets go of m_image before a load writes into it.
    void ForgetSourceInPane();
    // Runs `work` off the user-interface thread with the busy state shown: wait cursor,
    // `text` in the pane, the commands that would start other work disabled.
    void RunBusy(const QString& text, const std::function<void()>& work);
    void SetBusy(bool busy, const QString& text);
    // Lists the HotSync users, selects the one saved last (an index outside the list selects
    // none) and disables "Auto Install" when there are none.
    void FillUserList(const QStringList& users);
    // After a written conversion with "Auto Install": queues the output for the chosen user,
    // telling the person when it could not be queued (no user chosen, or the aide refused).
    // true when it was queued.
    bool InstallOutputFile();

    QComboBox* m_cbUser = nullptr;
    std::int32_t m_bInstall;
    std::int32_t m_nCompress;
    float m_fGamma;
    QString m_strInputFile;
    QString m_strOutputFile;
    std::int32_t m_nProcess;
    QString m_strTitle;
    CPreviewWnd* m_pPreviewWnd = nullptr;  // the pane, owned by the dialog window
    std::int32_t m_nGrayScale;
    std::int32_t m_nSize;  // SizeChoice: original size or a fit box
    CImageObject m_image;
    std::unique_ptr<CImageObject> m_pPreviewImage;  // replacing it frees the previous preview
    std::int32_t m_bImageLoaded;
    QIcon m_hIcon;
    std::unique_ptr<CInstallAide> m_pInstallAide;  // opened once, when the dialog initialises
    FileDialogRunner m_fnFileDialogRunner;         // empty: the file dialogs run modally
    QString m_strStartFile;                        // chosen once the dialog is initialised
    int m_nPictureWidth = 0;                       // the chosen picture as it stands; 0 unknown
    int m_nPictureHeight = 0;
    bool m_bPreviewShown = false;                  // the pane shows a preview, kept current
    bool m_bRefreshing = false;                    // an option change is being followed
    bool m_bBusy = false;                          // work runs off the user-interface thread
    bool m_bRefreshPending = false;                // an option changed while work ran
    bool m_bCloseRequested = false;                // the dialog was closed while work ran
    int m_nCloseResult = 0;
};
