#include "app/convert_dlg.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include <QAbstractButton>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QRadioButton>
#include <QTimer>

#include "app/background_job.h"
#include "app/convert_app.h"
#include "app/data_exchange.h"
#include "app/install_aide_adapter.h"
#include "app/message_box.h"
#include "app/preview_wnd.h"
#include "app/program_icon.h"
#include "app/settings_store.h"
#include "convert/convert_image.h"
#include "convert/convert_options.h"
#include "convert/database_image.h"
#include "convert/file_identity.h"
#include "convert/fit.h"
#include "convert/input_picture.h"
#include "convert/messages.h"
#include "hotsync/install_aide.h"
#include "image/file_handle.h"
#include "image/image_limits.h"
#include "image/picture_info.h"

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

void ShowError(QWidget* parent, const char* text, const QString& secondLine)
{
    ShowMessageBox(parent, QString::fromUtf8(text) + QLatin1Char('\n') + secondLine,
                   QString::fromUtf8(kErrorCaption), MessageIcon::kError);
}

std::string NativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Why the file at `path` is not a picture this program reads, from its name and header
// alone, or "" when it may be loaded; `info` receives the header's answer.
QString WhyNotAPicture(const std::string& path, PictureInfo& info)
{
    const int type = InputTypeFromPath(path);
    if (type < 0)
        return QString::fromUtf8(kNoReaderReason);
    {
        const FilePtr file(std::fopen(path.c_str(), "rb"));
        if (!file)
            return QString::fromUtf8(kCannotReadReason) + QStringLiteral(": ") +
                   QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!ReadPictureInfo(path, type, info))
        return QString::fromUtf8(kNotPictureReason);
    return {};
}

// Loads the picture for the chosen size: as it is, or fitted into the box.
int LoadForBox(const std::string& path, const FitBox& box, CImageObject& image)
{
    if (box.IsOriginal())
        return ::LoadInputImage(path, image);
    return LoadFittedPicture(path, InputTypeFromPath(path), box.width, box.height, image) && image.GetWidth() > 0 &&
           image.GetHeight() > 0;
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
      m_nSize(static_cast<std::int32_t>(SizeChoice::kOriginal)),
      m_bImageLoaded(0)
{
    // The dialog asks a chosen file's size before anything loads it, and image databases
    // answer that through the reader the conversion layer registers.
    EnableDatabaseInput();
    ReadSetting(SettingKind::Flag, "Install", &m_bInstall);
    ReadListSetting("GrayScale", m_nGrayScale, DepthFromInt, kDefaults.depth);
    ReadListSetting("Compress", m_nCompress, CompressionFromInt, kDefaults.compression);
    ReadListSetting("Process", m_nProcess, HalftoneFromInt, kDefaults.halftone);
    ReadListSetting("Size", m_nSize, SizeChoiceFromInt, SizeChoice::kOriginal);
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
    WriteSetting(SettingKind::Integer, "Size", &m_nSize);
    // Hiding the window in the base's destructor takes the focus from a box, whose signal
    // would otherwise reach this dialog's handlers after this body has run.
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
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
    DDX_CBIndex(pDX, kIdcSize, m_nSize);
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
    PolishControls();
    if (auto* list = qobject_cast<QComboBox*>(GetDlgItem(kIdcGrayScale)))
        connect(list, &QComboBox::activated, this, &CConvertDlg::OnOptionChanged);
    if (auto* list = qobject_cast<QComboBox*>(GetDlgItem(kIdcSize)))
        connect(list, &QComboBox::activated, this, &CConvertDlg::OnSizeChanged);
    for (QRadioButton* button : GetRadioGroup(kIdcProcessNone))
        connect(button, &QRadioButton::clicked, this, &CConvertDlg::OnOptionChanged);
    if (auto* gamma = qobject_cast<QLineEdit*>(GetDlgItem(kIdcGamma)))
        connect(gamma, &QLineEdit::editingFinished, this, &CConvertDlg::OnOptionChanged);
    if (!m_strStartFile.isEmpty()) {
        // After the window is shown, so that a refusal's message has a window to belong to.
        QTimer::singleShot(0, this, [this] { (void)ChooseInputFile(m_strStartFile); });
    }
    return 1;
}

void CConvertDlg::PolishControls()
{
    for (const int id : {kIdcInputFile, kIdcOutputFile}) {
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id))) {
            // A box one cannot type into should not look like one.
            QPalette look = edit->palette();
            look.setColor(QPalette::Base, look.color(QPalette::Window));
            edit->setPalette(look);
            edit->setToolTip(tr("Choose the file with Browse... or drop it on this window."));
        }
    }
    if (QWidget* title = GetDlgItem(kIdcTitle))
        title->setToolTip(tr("The database name; the handheld shows its first 31 characters."));
    auto* install = qobject_cast<QAbstractButton*>(GetDlgItem(kIdcInstall));
    if (install && m_cbUser) {
        const auto follow = [this, install] { m_cbUser->setEnabled(install->isEnabled() && install->isChecked()); };
        connect(install, &QAbstractButton::toggled, this, follow);
        follow();
    }
    // Tab into the halftoning group lands on the checked button, as in a group whose
    // buttons exclude each other by themselves.
    const std::vector<QRadioButton*> group = GetRadioGroup(kIdcProcessNone);
    const auto tabStop = [group] {
        bool anyChecked = false;
        for (QRadioButton* button : group)
            anyChecked = anyChecked || button->isChecked();
        for (std::size_t i = 0; i < group.size(); ++i) {
            const bool stop = anyChecked ? group[i]->isChecked() : i == 0;
            group[i]->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
        }
    };
    for (QRadioButton* button : group)
        connect(button, &QRadioButton::toggled, this, tabStop);
    tabStop();
}

void CConvertDlg::SetStartFile(const QString& path)
{
    m_strStartFile = path;
}

int CConvertDlg::ChooseInputFile(const QString& path)
{
    // The members take what the controls show first: the choice ends by showing them again.
    if (m_bBusy || !UpdateData(1))
        return 0;
    const std::string native = NativePath(path);
    const FitBox box = ChosenBox();
    PictureInfo info;
    QString reason;
    try {
        RunBusy(tr("Loading\u2026"), [&native, &info, &reason] { reason = WhyNotAPicture(native, info); });
        if (reason.isEmpty()) {
            // The picture goes into m_image, which the pane must not read meanwhile.
            m_bImageLoaded = 0;
            ForgetSourceInPane();
            int loaded = 0;
            RunBusy(tr("Loading\u2026"), [this, &native, &box, &loaded] { loaded = LoadForBox(native, box, m_image); });
            m_bImageLoaded = loaded;
            if (!loaded) {
                const bool huge = std::int64_t{info.width} * info.height > kMaxImagePixels;
                reason = QString::fromUtf8(huge ? kTooLargeToLoadReason : kNotPictureReason);
            }
        }
    } catch (const std::bad_alloc&) {
        m_bImageLoaded = 0;
        reason = QString::fromUtf8(kTooLargeToLoadReason);
    }
    if (!reason.isEmpty()) {
        ShowError(this, kOpenFailedText, QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason);
        return 0;
    }
    m_strInputFile = QDir::toNativeSeparators(path);
    DeriveOutputAndTitle(m_strInputFile, m_strOutputFile, m_strTitle);
    m_nPictureWidth = info.displayWidth;
    m_nPictureHeight = info.displayHeight;
    ShowPictureSize();
    // A new picture is shown as it is, as after any choice; "&Preview" converts it.
    RefreshPreview(0);
    (void)UpdateData(0);
    return 1;
}

void CConvertDlg::ForgetSourceInPane()
{
    if (m_pPreviewWnd && m_pPreviewWnd->GetImage() == &m_image)
        m_pPreviewWnd->SetImage(nullptr);
}

void CConvertDlg::RunBusy(const QString& text, const std::function<void()>& work)
{
    SetBusy(true, text);
    // Busy ends on every way out, an exception of the work included.
    struct BusyEnd {
        CConvertDlg* dialog;
        ~BusyEnd() { dialog->SetBusy(false, {}); }
    } const end{this};
    RunOffThread(work);
}

void CConvertDlg::SetBusy(bool busy, const QString& text)
{
    if (busy == m_bBusy)
        return;
    m_bBusy = busy;
    for (const int id : {kIdcBrowseInput, kIdcBrowseOutput, kIdcConvert, kIdcPreview, kIdcSize}) {
        if (QWidget* control = GetDlgItem(id))
            control->setEnabled(!busy);
    }
    if (m_pPreviewWnd)
        m_pPreviewWnd->SetBusyText(busy ? text : QString());
    if (busy) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    QGuiApplication::restoreOverrideCursor();
    // What was asked for meanwhile happens now: a close waits for the work, an option
    // change refreshes the preview once the pane is free.
    QTimer::singleShot(0, this, [this] {
        if (m_bBusy)
            return;
        if (m_bCloseRequested) {
            m_bCloseRequested = false;
            CDialog::done(m_nCloseResult);
            return;
        }
        if (m_bRefreshPending) {
            m_bRefreshPending = false;
            OnOptionChanged();
        }
    });
}

void CConvertDlg::done(int result)
{
    if (m_bBusy) {
        m_bCloseRequested = true;
        m_nCloseResult = result;
        return;
    }
    CDialog::done(result);
}

void CConvertDlg::ShowPictureSize()
{
    auto* label = qobject_cast<QLabel*>(GetDlgItem(kIdcPictureSize));
    if (!label)
        return;
    label->setText(m_nPictureWidth > 0 ? QStringLiteral("%1 x %2").arg(m_nPictureWidth).arg(m_nPictureHeight)
                                       : QString());
}

FitBox CConvertDlg::ChosenBox() const
{
    return BoxOf(SizeChoiceFromInt(m_nSize).value_or(SizeChoice::kOriginal));
}

void CConvertDlg::OnOptionChanged()
{
    // Only a preview already shown follows the options; the re-entry guard keeps a message
    // of the exchange from starting a second refresh.
    if (!m_bPreviewShown || m_bRefreshing)
        return;
    if (m_bBusy) {
        m_bRefreshPending = true;
        return;
    }
    m_bRefreshing = true;
    try {
        if (UpdateData(1))
            RefreshPreview(1);
    } catch (const std::bad_alloc&) {
        ShowError(this, kOutOfMemoryText);
    }
    m_bRefreshing = false;
}

void CConvertDlg::OnSizeChanged()
{
    if (m_bRefreshing || m_bBusy)
        return;
    m_bRefreshing = true;
    try {
        if (UpdateData(1)) {
            // The picture is loaded again for the new box.
            m_bImageLoaded = 0;
            if (!m_strInputFile.isEmpty())
                RefreshPreview(m_bPreviewShown ? 1 : 0);
        }
    } catch (const std::bad_alloc&) {
        ShowError(this, kOutOfMemoryText);
    }
    m_bRefreshing = false;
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
    if (m_bBusy || !UpdateData(1))
        return;
    QString input = m_strInputFile;
    QString output = m_strOutputFile;
    QString title = m_strTitle;
    if (!BrowseInputFile(input, output, title, GetConvertApp().m_nOpenFilterIndex, this, m_fnFileDialogRunner))
        return;
    (void)ChooseInputFile(input);
}

void CConvertDlg::OnBrowseOutput()
{
    if (m_bBusy || !UpdateData(1))
        return;
    // After Cancel the path is unchanged, so writing the members back is harmless.
    (void)BrowseOutputFile(m_strOutputFile, this, m_fnFileDialogRunner);
    (void)UpdateData(0);
}

void CConvertDlg::OnDropFiles(const QMimeData* drop)
{
    // One piece of work at a time: a drop meanwhile is not taken.
    if (m_bBusy || !UpdateData(1))
        return;
    const QString dropped = FirstDroppedFile(drop);
    if (!dropped.isEmpty()) {
        (void)ChooseInputFile(dropped);
        return;
    }
    // A drop without a file still refreshes the pane.
    RefreshPreview(0);
    (void)UpdateData(0);
}

void CConvertDlg::OnConvert()
{
    // A value the validation refused would otherwise be converted with; its message has
    // been shown and the focus waits in the control.
    if (m_bBusy || !UpdateData(1))
        return;
    // A command that runs out of memory says so and leaves everything as it was.
    try {
        const FitBox box = ChosenBox();
        const char* tooLarge = box.IsOriginal() ? kTooLargeChooseFitText : kFitTooLargeText;
        // A picture too large for the record is refused from its header, before its pixels
        // are decoded.
        PictureInfo info;
        const std::string input = NativePath(m_strInputFile);
        int infoRead = 0;
        if (!m_bImageLoaded)
            RunBusy(tr("Converting\u2026"), [&input, &info, &infoRead] { infoRead = ReadPictureInfo(input, info); });
        if (infoRead) {
            if (CheckInputSize(info, box.width, box.height, m_nGrayScale)) {
                ShowError(this, tooLarge);
                return;
            }
        }
        if (!LoadInputImage()) {
            ShowError(this, kOpenFailedText);
            return;
        }
        if (!PassesSizeGuard(m_image)) {
            ShowError(this, tooLarge);
            return;
        }
        WriteResult result = WriteResult::kWriteFailed;
        std::string reason;
        ConvertOptions options = GatherOptions();
        // UTF-8 here; the engine stores it in the handheld's character set, where a
        // character it lacks becomes '?'.
        options.title = m_strTitle.toUtf8().toStdString();
        const std::string output = NativePath(m_strOutputFile);
        // A database chosen as the input proposes itself as the output; converting it must
        // not replace the only copy of the picture it came from.
        if (SameFile(input, output)) {
            ShowError(this, kOutputIsInputText);
            return;
        }
        RunBusy(tr("Converting\u2026"), [this, &options, &output, &result, &reason] {
            result = ConvertToDatabase(m_image, options, output, reason);
        });
        switch (result) {
        case WriteResult::kWritten:
            break;
        case WriteResult::kTooLarge:
            ShowError(this, tooLarge);
            return;
        case WriteResult::kInvalidOptions:
            ShowError(this, kInvalidOptionsText);
            return;
        default:
            if (reason.empty())
                ShowError(this, kWriteFailedText);
            else
                ShowError(this, kWriteFailedText, QString::fromLocal8Bit(reason.c_str()));
            return;
        }
        // The queueing comes first and any trouble with it is told at once; the conversion
        // itself succeeded either way, and the last box says so.
        QString secondLine = QString::fromUtf8(kWrittenToText) + QLatin1Char(' ') + m_strOutputFile;
        if (m_bInstall && InstallOutputFile())
            secondLine += QStringLiteral(", ") + QString::fromUtf8(kQueuedForText) + QLatin1Char(' ') +
                          m_cbUser->currentText();
        ShowMessageBox(this, QString::fromUtf8(kConvertedText) + QLatin1Char('\n') + secondLine,
                       QString::fromUtf8(kConvertCaption), MessageIcon::kInformation);
    } catch (const std::bad_alloc&) {
        ShowError(this, kOutOfMemoryText);
    }
}

bool CConvertDlg::InstallOutputFile()
{
    // With nothing selected there is nobody to queue for; calling the aide with an empty name
    // and staying silent would let the person believe the file goes to the handheld.
    const QString user = m_cbUser ? m_cbUser->currentText() : QString();
    if (!user.isEmpty() && m_pInstallAide && InstallFileFor(*m_pInstallAide, user, m_strOutputFile))
        return true;
    ShowError(this, kQueueFailedText);
    return false;
}

void CConvertDlg::OnPreview()
{
    if (m_bBusy || !UpdateData(1))
        return;
    try {
        RefreshPreview(1);
    } catch (const std::bad_alloc&) {
        ShowError(this, kOutOfMemoryText);
    }
}

int CConvertDlg::LoadInputImage()
{
    if (m_bImageLoaded)
        return 1;
    // The picture goes into m_image, which the pane must not read meanwhile.
    ForgetSourceInPane();
    const std::string input = NativePath(m_strInputFile);
    const FitBox box = ChosenBox();
    int loaded = 0;
    RunBusy(tr("Loading\u2026"), [this, &input, &box, &loaded] { loaded = LoadForBox(input, box, m_image); });
    m_bImageLoaded = loaded;
    return m_bImageLoaded;
}

void CConvertDlg::RefreshPreview(int convert)
{
    // A refresh after an option change keeps the pan; a new picture or size starts centred.
    const bool keepPan = m_bRefreshing && m_bImageLoaded;
    const auto show = [this, keepPan](CImageObject* picture) { ShowPicture(picture, keepPan); };
    if (!LoadInputImage()) {
        show(nullptr);
        m_bPreviewShown = false;
        return;
    }
    if (!convert) {
        show(&m_image);
        m_bPreviewShown = false;
        return;
    }
    std::unique_ptr<CImageObject> preview;
    const ConvertOptions options = GatherOptions();
    RunBusy(tr("Previewing\u2026"), [this, &options, &preview] { preview = ConvertToPreview(m_image, options); });
    // The pane takes the new preview before the old one is freed.
    show(preview.get());
    m_pPreviewImage = std::move(preview);
    m_bPreviewShown = m_pPreviewImage != nullptr;
}

void CConvertDlg::ShowPicture(CImageObject* picture, bool keepPan)
{
    if (!m_pPreviewWnd)
        return;
    if (keepPan)
        m_pPreviewWnd->ReplaceImage(picture);
    else
        m_pPreviewWnd->SetImage(picture);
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
