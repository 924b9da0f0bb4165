#pragma once

#include <cstdint>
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
    // Saves the five options and deletes the preview picture.
    ~CConvertDlg() override;
    // Takes the controls into the members and saves the chosen HotSync user.
    int DestroyWindow() override;

    // Runs the open and save dialogs of the two "Browse..." buttons in place of the modal
    // run (see FileDialogRunner); an empty function brings the modal run back.
    void SetFileDialogRunner(FileDialogRunner run);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    int OnInitDialog() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void OnBrowseInput();
    void OnBrowseOutput();
    void OnConvert();
    // The first local file of the drop becomes the input; a drop without one changes nothing
    // but still refreshes the pane.
    void OnDropFiles(const QMimeData* drop);
    void OnPreview();

private:
    // The conversion options the members hold, without the title.
    [[nodiscard]] ConvertOptions GatherOptions() const;
    // TRUE when m_image holds a usable picture of m_strInputFile; reads the file only
    // while m_bImageLoaded is clear.
    int LoadInputImage();
    // Hands the pane the source picture (convert 0) or a fresh preview conversion (1), or
    // nothing when the input does not load.
    void RefreshPreview(int convert);
    // Lists the HotSync users, selects the one saved last (an index outside the list selects
    // none) and disables "Auto Install" when there are none.
    void FillUserList(const QStringList& users);
    // After a written conversion with "Auto Install": queues the output for the chosen user,
    // telling the person when it could not be queued (no user chosen, or the aide refused).
    void InstallOutputFile();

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
    CImageObject m_image;
    std::unique_ptr<CImageObject> m_pPreviewImage;  // replacing it frees the previous preview
    std::int32_t m_bImageLoaded;
    QIcon m_hIcon;
    std::unique_ptr<CInstallAide> m_pInstallAide;  // opened once, when the dialog initialises
    FileDialogRunner m_fnFileDialogRunner;         // empty: the file dialogs run modally
};
