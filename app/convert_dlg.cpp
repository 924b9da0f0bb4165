#include "app/convert_dlg.h"

#include <string>
#include <utility>

#include <QAbstractButton>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>

#include "app/convert_app.h"
#include "app/data_exchange.h"
#include "app/install_aide_adapter.h"
#include "app/message_box.h"
#include "app/preview_wnd.h"
#include "app/program_icon.h"
#include "app/settings_store.h"
#include "app/wait_cursor.h"
#include "convert/convert_image.h"
#include "convert/convert_options.h"
#include "convert/input_picture.h"
#include "convert/messages.h"
#include "hotsync/install_aide.h"

namespace {

// The first-start settings.
const ConvertOptions kDefaults;

// A stored list index outside its list reads as the default, so that the list always has a
// selection and the conversion never sees a value it cannot write.
template <typename Enum>
void ReadListSetting(const char* name, std::int32_t& index, std::optional<Enum> (*fromInt)(int), Enum fallback)
{
    ReadSetting(SettingKind::Integer, name, &index);
    index = static_cast<std::int32_t>(fromInt(index).value_or(fallback));
}

void ShowError(QWidget* parent, const char* text)
{
    ShowMessageBox(parent, QString::fromUtf8(text), QString::fromUtf8(kErrorCaption), MessageIcon::kError);
}

void ConnectButton(CDialog& dialog, int id, CConvertDlg* target, void (CConvertDlg::*handler)())
{
    if (auto* button = qobject_cast<QAbstractButton*>(dialog.GetDlgItem(id)))
        QObject::connect(button, &QAbstractButton::clicked, target, handler);
}

}  // namespace

CConvertDlg::CConvertDlg(QWidget* pParent)
    : CDialog(ConvertDialogTemplate(), pParent),
      m_bInstall(0),
      m_nCompress(static_cast<std::int32_t>(kDefaults.compression)),
      m_fGamma(kDefaults.gamma),
      m_nProcess(static_cast<std::int32_t>(kDefaults.halftone)),
      m_nGrayScale(static_cast<std::int32_t>(kDefaults.depth)),
      m_bImageLoaded(0)
{
    ReadSetting(SettingKind::Flag, "Install", &m_bInstall);
    ReadListSetting("GrayScale", m_nGrayScale, DepthFromInt, kDefaults.depth);
    ReadListSetting("Compress", m_nCompress, CompressionFromInt, kDefaults.compression);
    ReadListSetting("Process", m_nProcess, HalftoneFromInt, kDefaults.halftone);
    // A gamma outside its range is kept: the exchange refuses it with a message.
    ReadSetting(SettingKind::Real, "Gamma", &m_fGamma);
    m_hIcon = LoadProgramIcon();
    // Control 1008 is made from this class when the window is created.
    (void)RegisterPreviewWndClass();
}

CConvertDlg::~CConvertDlg()
{
    WriteSetting(SettingKind::Flag, "Install", &m_bInstall);
    WriteSetting(SettingKind::Integer, "GrayScale", &m_nGrayScale);
    WriteSetting(SettingKind::Integer, "Compress", &m_nCompress);
    WriteSetting(SettingKind::Integer, "Process", &m_nProcess);
    WriteSetting(SettingKind::Real, "Gamma", &m_fGamma);
    // The pane outlives this body (child widgets go with the base); it must not keep
    // pointing at pictures that go first.
    if (m_pPreviewWnd)
        m_pPreviewWnd->SetImage(nullptr);
    m_pPreviewImage.reset();
}

int CConvertDlg::DestroyWindow()
{
    // Closing saves what the dialog showed, whether or not it passes validation.
    (void)UpdateData(1);
    const std::int32_t user = m_cbUser ? m_cbUser->currentIndex() : -1;
    WriteSetting(SettingKind::Integer, "User", &user);
    return CDialog::DestroyWindow();
}

void CConvertDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, kIdcUser, m_cbUser);
    DDX_Check(pDX, kIdcInstall, m_bInstall);
    DDX_CBIndex(pDX, kIdcCompress, m_nCompress);
    DDX_Text(pDX, kIdcGamma, m_fGamma);
    DDV_MinMaxFloat(pDX, m_fGamma, kMinGamma, kMaxGamma);
    DDX_Text(pDX, kIdcInputFile, m_strInputFile);
    DDX_Text(pDX, kIdcOutputFile, m_strOutputFile);
    DDX_Radio(pDX, kIdcProcessNone, m_nProcess);
    DDX_Text(pDX, kIdcTitle, m_strTitle);
    DDV_MaxChars(pDX, m_strTitle, kMaxTitleChars);
    DDX_CBIndex(pDX, kIdcGrayScale, m_nGrayScale);
}

int CConvertDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_pPreviewWnd = qobject_cast<CPreviewWnd*>(GetDlgItem(kIdcPreviewPane));
    // The user list is read once per run; later changes of the HotSync users are not followed.
    m_pInstallAide = OpenDialogInstallAide();
    FillUserList(GetInstallAideUsers(*m_pInstallAide));
    (void)UpdateData(0);
    setWindowIcon(m_hIcon);
    setAcceptDrops(true);
    // A file dropped anywhere on the dialog is for the dialog: the boxes one types into would
    // otherwise take its name as text.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->setAcceptDrops(false);

    ConnectButton(*this, kIdcBrowseInput, this, &CConvertDlg::OnBrowseInput);
    ConnectButton(*this, kIdcBrowseOutput, this, &CConvertDlg::OnBrowseOutput);
    ConnectButton(*this, kIdcConvert, this, &CConvertDlg::OnConvert);
    ConnectButton(*this, kIdcPreview, this, &CConvertDlg::OnPreview);
    return 1;
}

void CConvertDlg::FillUserList(const QStringList& users)
{
    if (!m_cbUser)
        return;
    for (const QString& user : users)
        m_cbUser->addItem(user);
    std::int32_t sel = 0;
    ReadSetting(SettingKind::Integer, "User", &sel);
    m_cbUser->setCurrentIndex(sel >= 0 && sel < m_cbUser->count() ? sel : -1);
    if (users.isEmpty()) {
        if (QWidget* install = GetDlgItem(kIdcInstall))
            install->setEnabled(false);
    }
}

void CConvertDlg::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CConvertDlg::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    OnDropFiles(event->mimeData());
}

void CConvertDlg::SetFileDialogRunner(FileDialogRunner run)
{
    m_fnFileDialogRunner = std::move(run);
}

// The three file handlers stop where the exchange refuses a value, as the commands do: going
// on would end by writing the members back over the boxes the exchange did not reach, losing
// what the person had typed there.
void CConvertDlg::OnBrowseInput()
{
    if (!UpdateData(1))
        return;
    if (!BrowseInputFile(m_strInputFile, m_strOutputFile, m_strTitle, GetConvertApp().m_nOpenFilterIndex, this,
                         m_fnFileDialogRunner))
        return;
    m_bImageLoaded = 0;
    RefreshPreview(0);
    (void)UpdateData(0);
}

void CConvertDlg::OnBrowseOutput()
{
    if (!UpdateData(1))
        return;
    // After Cancel the path is unchanged, so writing the members back is harmless.
    (void)BrowseOutputFile(m_strOutputFile, this, m_fnFileDialogRunner);
    (void)UpdateData(0);
}

void CConvertDlg::OnDropFiles(const QMimeData* drop)
{
    if (!UpdateData(1))
        return;
    if (DropInputFile(drop, m_strInputFile, m_strOutputFile, m_strTitle))
        m_bImageLoaded = 0;
    RefreshPreview(0);
    (void)UpdateData(0);
}

void CConvertDlg::OnConvert()
{
    // A value the validation refused would otherwise be converted with; its message has
    // been shown and the focus waits in the control.
    if (!UpdateData(1))
        return;
    if (!LoadInputImage()) {
        ShowError(this, kOpenFailedText);
        return;
    }
    if (!PassesSizeGuard(m_image)) {
        ShowError(this, kTooLargeText);
        return;
    }
    WriteResult result = WriteResult::kWriteFailed;
    {
        const CWaitCursor wait;
        ConvertOptions options = GatherOptions();
        options.title = m_strTitle.toLocal8Bit().toStdString();
        result = ConvertToDatabase(m_image, options, QFile::encodeName(m_strOutputFile).toStdString());
    }
    switch (result) {
    case WriteResult::kWritten:
        break;
    case WriteResult::kTooLarge:
        ShowError(this, kTooLargeText);
        return;
    case WriteResult::kInvalidOptions:
        ShowError(this, kInvalidOptionsText);
        return;
    default:
        ShowError(this, kWriteFailedText);
        return;
    }
    // The queueing comes first and any trouble with it is told at once; the conversion
    // itself succeeded either way, and the last box says so.
    if (m_bInstall)
        InstallOutputFile();
    ShowMessageBox(this, QString::fromUtf8(kConvertedText), QString::fromUtf8(kConvertCaption),
                   MessageIcon::kInformation);
}

void CConvertDlg::InstallOutputFile()
{
    // With nothing selected there is nobody to queue for; calling the aide with an empty name
    // and staying silent would let the person believe the file goes to the handheld.
    const QString user = m_cbUser ? m_cbUser->currentText() : QString();
    if (!user.isEmpty() && m_pInstallAide && InstallFileFor(*m_pInstallAide, user, m_strOutputFile))
        return;
    ShowError(this, kQueueFailedText);
}

void CConvertDlg::OnPreview()
{
    if (!UpdateData(1))
        return;
    RefreshPreview(1);
}

int CConvertDlg::LoadInputImage()
{
    if (m_bImageLoaded)
        return 1;
    const CWaitCursor wait;
    m_bImageLoaded = ::LoadInputImage(QFile::encodeName(m_strInputFile).toStdString(), m_image);
    return m_bImageLoaded;
}

void CConvertDlg::RefreshPreview(int convert)
{
    const auto show = [this](CImageObject* picture) {
        if (m_pPreviewWnd)
            m_pPreviewWnd->SetImage(picture);
    };
    if (!LoadInputImage()) {
        show(nullptr);
        return;
    }
    if (!convert) {
        show(&m_image);
        return;
    }
    // The pane lets go of the old preview before it is freed.
    show(nullptr);
    m_pPreviewImage.reset();
    {
        const CWaitCursor wait;
        m_pPreviewImage = ConvertToPreview(m_image, GatherOptions());
    }
    show(m_pPreviewImage.get());
}

ConvertOptions CConvertDlg::GatherOptions() const
{
    // A list left without a selection gives a value outside its enum, which the conversion
    // refuses rather than guesses.
    ConvertOptions options;
    options.depth = static_cast<Depth>(m_nGrayScale);
    options.halftone = static_cast<Halftone>(m_nProcess);
    options.compression = static_cast<Compression>(m_nCompress);
    options.gamma = m_fGamma;
    return options;
}
