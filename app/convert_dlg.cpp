#include "app/convert_dlg.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFutureWatcher>
#include <QFileInfo>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <QVBoxLayout>

#include "app/install_aide_adapter.h"
#include "app/message_box.h"
#include "app/preview_wnd.h"
#include "app/program_icon.h"
#include "app/queued_view.h"
#include "app/work_stage_hook.h"
#include "convert/atomic_file.h"
#include "convert/conversion.h"
#include "convert/database_name.h"
#include "convert/convert_image.h"
#include "convert/file_identity.h"
#include "convert/messages.h"
#include "convert/palm_database.h"
#include "convert/picture_load.h"
#include "convert/text_encoding.h"
#include "convert/version.h"
#include "hotsync/install_aide.h"
#include "image/picture_info.h"

namespace {

constexpr const char* kGrayScaleItems[] = {"Black/White", "4 Grayscale", "16 Grayscale"};
constexpr const char* kCompressItems[] = {"None", "RLE(Better)", "LZ77(Best)"};
// In SizeChoice order.
constexpr const char* kSizeItems[] = {"Original size", "Fit 160 x 160", "Fit 320 x 320"};
// The pane shows a 160 x 160 fit whole at the dialog's first size; a larger dialog shows more.
constexpr int kPaneMinimumSide = 160;

// "1 picture", "3 pictures": English only, as every text of the program.
QString Counted(qsizetype count, const char* one, const char* many)
{
    return QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(count == 1 ? one : many);
}

// Six significant digits: 1.2 shows as "1.2", not as the float's 1.20000005.
QString FormatGamma(float value)
{
    return QLocale::c().toString(static_cast<double>(value), 'g', 6);
}

// The gamma box's text as the engine reads a typed gamma (the tool reads it alike);
// nothing for a text it refuses or a value outside the range.
std::optional<float> ParseGammaText(const QString& text)
{
    return ParseGamma(text.toUtf8().toStdString());
}

// What the gamma box says when its text is refused: the range, as every front end names it.
QString GammaRefusalText()
{
    return QCoreApplication::translate("CConvertDlg", "Please enter a number from %1.")
        .arg(QString::fromStdString(GammaRangeText()));
}

// Puts `text` into `edit` whole: a typing limit is for typing, and must not cut a text the
// program puts in; the next check refuses one that is too long instead.
void SetTextUncut(QLineEdit* edit, const QString& text, int typingLimit)
{
    edit->setMaxLength(std::max(typingLimit, static_cast<int>(text.size())));
    edit->setText(text);
}

// A list row, or none for a row outside the list.
void SelectRow(QComboBox* list, int row)
{
    list->setCurrentIndex(row >= 0 && row < list->count() ? row : -1);
}

QComboBox* MakeList(QWidget* parent, const char* name, std::initializer_list<const char*> items)
{
    // Items go in by position, never sorted: a list's row is the value it stands for.
    auto* list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    for (const char* item : items)
        list->addItem(QString::fromLatin1(item));
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return list;
}

template <std::size_t N>
QComboBox* MakeList(QWidget* parent, const char* name, const char* const (&items)[N])
{
    auto* list = MakeList(parent, name, {});
    for (const char* item : items)
        list->addItem(QString::fromLatin1(item));
    return list;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(true);
    return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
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

// The dialog's calls into the conversion layer are these, LoadPicture, WriteDatabase and
// MakePreview, and the product rules they apply (the size guard, the title rule, the
// reasons) are the engine's: a change of that layer's entry points is made here.

// The picture at `path` as a conversion with `options` takes it (fitted into options.fit),
// or why not. A FIFO or a device is refused without being waited on.
Result<std::unique_ptr<CImageObject>> LoadPicture(const std::string& path, const ConvertOptions& options)
{
    return LoadPictureFor(path, options);
}

bool IsOutOfMemory(const Failure& failure)
{
    return failure.refusal == Refusal::kOutOfMemory;
}

// The refusal of a size the record cannot hold: the file is still chosen, Convert and
// Preview say why.
bool IsSizeRefusal(const Failure& failure)
{
    return failure.refusal == Refusal::kTooLarge || failure.refusal == Refusal::kFitTooLarge;
}

// The headline names the refusal; the second line, when there is a reason, names the file
// (when `path` is given) and the reason.
void ShowFailure(QWidget* parent, const Failure& failure, const QString& path)
{
    const std::string reason = FailureReason(failure);
    if (reason.empty())
        ShowError(parent, RefusalText(failure.refusal));
    else if (path.isEmpty())
        ShowError(parent, RefusalText(failure.refusal), QString::fromLocal8Bit(reason.c_str()));
    else
        ShowError(parent, RefusalText(failure.refusal),
                  QDir::toNativeSeparators(path) + QStringLiteral(": ") + QString::fromLocal8Bit(reason.c_str()));
}

// Converts `picture` and writes the database over `output`; nothing when written, else
// the failure (a write's system reason as its detail).
std::optional<Failure> WriteDatabase(const CImageObject& picture, const ConvertOptions& options,
                                     const std::string& output, bool& storedUncompressed)
{
    Result<std::vector<std::uint8_t>> bytes = ConvertPicture(picture, options, DatabaseTimeNow());
    if (!bytes)
        return bytes.Error();
    storedUncompressed = StoredUncompressed(bytes.Value(), options);
    const AtomicWriteResult written = WriteFileReplacing(output, bytes.Value().data(), bytes.Value().size());
    if (!written.Written())
        return Failure{Refusal::kWriteFailed, written.Reason()};
    return std::nullopt;
}

// Whether the queued `file` came from `output`: the same path (J-Pilot's list keeps it), or a
// copy (the HotSync folder's) with the bytes the output holds now, before it is written
// again. Converting the same picture again replaces its queued database without a question.
bool QueuedFrom(const QueuedFile& file, const QString& output)
{
    const QString queued = AideText(file.path);
    if (QFileInfo(queued).absoluteFilePath() == QFileInfo(output).absoluteFilePath())
        return true;
    QFile copy(queued);
    QFile written(output);
    if (copy.size() != written.size() || !copy.open(QIODevice::ReadOnly) || !written.open(QIODevice::ReadOnly))
        return false;
    // Databases are small (one record of at most 64 KiB and a header).
    return copy.readAll() == written.readAll();
}

// The entry of `name` queued for `user` from another file than `output`.
std::optional<QueuedFile> QueuedElsewhere(const CInstallAide& aide, const QString& user, const std::string& name,
                                          const QString& output)
{
    const std::string key = DatabaseNameKey(name);
    for (const QueuedFile& file : ListQueuedFor(aide, user).files) {
        if (DatabaseNameKey(file.databaseName) == key && !QueuedFrom(file, output))
            return file;
    }
    return std::nullopt;
}

std::unique_ptr<CImageObject> MakePreview(const CImageObject& image, const ConvertOptions& options)
{
    return ConvertToPreview(image, options);
}

}  // namespace

CConvertDlg::CConvertDlg(QWidget* pParent) : QDialog(pParent)
{
    m_settings = LoadDialogSettings();
    // The user is saved when the dialog closes, not when it merely goes.
    const std::int32_t savedUser = m_settings.user.value_or(0);
    const std::optional<QString> savedUserName = m_settings.userName;
    m_settings.user.reset();
    m_settings.userName.reset();
    BuildControls();
    // The user list is read once per run; later changes of the HotSync users are not followed.
    m_pInstallAide = OpenDialogInstallAide();
    // A mistyped install setting lists nobody: the default folder's users would receive what
    // was meant for another aide.
    const QString mistake = DialogInstallAideMistake();
    FillUserList(mistake.isEmpty() ? GetInstallAideUsers(*m_pInstallAide) : QStringList{}, savedUser, savedUserName);
    if (!mistake.isEmpty()) {
        m_cbUser->setToolTip(mistake);
        m_chkInstall->setToolTip(mistake);
        m_pPreviewWnd->SetNoteText(mistake);
    }
    ShowSettings();
    // Before the first show, so that the window opens at its place without a jump.
    if (m_settings.geometry)
        restoreGeometry(*m_settings.geometry);
    ConnectControls();
    // Only a person's choice changes the stored user: a list read without the card, or
    // without the chosen name, keeps it for the next start.
    connect(m_cbUser, &QComboBox::currentIndexChanged, this, [this] { m_bUserChanged = true; });
    m_editInputFile->setFocus(Qt::OtherFocusReason);
}

CConvertDlg::~CConvertDlg()
{
    // A batch still running (the dialog deleted without closing) stops after the pictures in
    // hand; the workers read the plan, which must outlive them.
    if (m_pBatchWatcher) {
        m_pCancelBatch->store(true);
        m_pBatchWatcher->disconnect(this);
        m_pBatchWatcher->waitForFinished();
    }
    // A load or preview still running finishes unseen: its result is dropped, and what it
    // reads it holds itself.
    ++m_nWorkGeneration;
    if (m_pWorkPool)
        m_pWorkPool->waitForDone();
    SaveDialogSettings(FormSettings());
    // Hiding the window in the base's destructor takes the focus from a box, whose signal
    // would otherwise reach this dialog's handlers after this body has run.
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
    // The pane outlives this body (child widgets go with the base); it must not keep
    // pointing at pictures that go first.
    m_pPreviewWnd->SetImage(nullptr);
    m_pPreviewImage.reset();
    m_pImage.reset();
}

void CConvertDlg::BuildControls()
{
    setObjectName(QStringLiteral("convertDialog"));
    setWindowTitle(QStringLiteral("Quillmark " QM_VERSION_TEXT));
    setWindowIcon(LoadProgramIcon());
    // Caption, system menu and close box; no minimise or maximise box. A top-level window
    // rather than a dialog window, which would be kept off the taskbar as a transient of
    // the application.
    setWindowFlags((parentWidget() ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    m_editInputFile = MakeEdit(this, "inputFile");
    m_btnBrowseInput = MakeButton(this, "browseInput", tr("&Browse..."));
    m_editOutputFile = MakeEdit(this, "outputFile");
    m_btnBrowseOutput = MakeButton(this, "browseOutput", tr("Bro&wse..."));
    m_editTitle = MakeEdit(this, "title");
    m_cbGrayScale = MakeList(this, "grayScale", kGrayScaleItems);
    m_rbProcessNone = new QRadioButton(tr("&None"), this);
    m_rbProcessNone->setObjectName(QStringLiteral("processNone"));
    m_rbProcessDither = new QRadioButton(tr("&Dithering"), this);
    m_rbProcessDither->setObjectName(QStringLiteral("processDither"));
    m_rbProcessDiffusion = new QRadioButton(tr("&Error Diffusion"), this);
    m_rbProcessDiffusion->setObjectName(QStringLiteral("processDiffusion"));
    m_groupProcess = new QButtonGroup(this);
    m_groupProcess->addButton(m_rbProcessNone, static_cast<int>(Halftone::kNone));
    m_groupProcess->addButton(m_rbProcessDither, static_cast<int>(Halftone::kOrdered));
    m_groupProcess->addButton(m_rbProcessDiffusion, static_cast<int>(Halftone::kErrorDiffusion));
    m_editGamma = MakeEdit(this, "gamma");
    m_cbCompress = MakeList(this, "compress", kCompressItems);
    m_btnPreview = MakeButton(this, "preview", tr("&Preview"));
    m_chkInstall = new QCheckBox(tr("Auto In&stall"), this);
    m_chkInstall->setObjectName(QStringLiteral("install"));
    m_cbUser = MakeList(this, "user", {});
    m_btnQueued = MakeButton(this, "queued", tr("&Queued..."));
    m_btnQueued->setAutoDefault(false);
    m_pPreviewWnd = new CPreviewWnd(this);
    m_pPreviewWnd->setObjectName(QStringLiteral("previewPane"));
    m_labelTitleLacks = new QLabel(this);
    m_labelTitleLacks->setObjectName(QStringLiteral("titleLacks"));
    m_labelTitleLacks->setWordWrap(true);
    m_labelTitleLacks->hide();
    m_labelTitleName = new QLabel(this);
    m_labelTitleName->setObjectName(QStringLiteral("titleName"));
    m_labelTitleName->setWordWrap(true);
    m_labelTitleName->hide();
    m_labelPictureSize = new QLabel(this);
    m_labelPictureSize->setObjectName(QStringLiteral("pictureSize"));
    m_cbSize = MakeList(this, "size", kSizeItems);
    m_btnConvert = MakeButton(this, "convert", tr("&Convert"));
    m_btnConvert->setDefault(true);
    m_btnPrevPicture = new QToolButton(this);
    m_btnPrevPicture->setObjectName(QStringLiteral("previousPicture"));
    m_btnNextPicture = new QToolButton(this);
    m_btnNextPicture->setObjectName(QStringLiteral("nextPicture"));
    for (QToolButton* arrow : {m_btnPrevPicture, m_btnNextPicture}) {
        arrow->setArrowType(arrow == m_btnPrevPicture ? Qt::LeftArrow : Qt::RightArrow);
        arrow->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        arrow->setFocusPolicy(Qt::StrongFocus);
        arrow->hide();
    }
    m_btnPrevPicture->setText(tr("Pre&vious"));
    m_btnNextPicture->setText(tr("Ne&xt"));
    m_labelBatchPicture = new QLabel(this);
    m_labelBatchPicture->setObjectName(QStringLiteral("batchPicture"));
    m_labelBatchPicture->hide();
    m_progressRow = new QWidget(this);
    m_progressRow->setObjectName(QStringLiteral("progressRow"));
    m_progress = new QProgressBar(m_progressRow);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setFormat(tr("%v of %m"));
    m_labelProgress = new QLabel(m_progressRow);
    m_labelProgress->setObjectName(QStringLiteral("progressPicture"));
    m_btnCancel = MakeButton(m_progressRow, "cancelBatch", tr("Cance&l"));
    auto* progressLine = new QHBoxLayout(m_progressRow);
    progressLine->setContentsMargins(0, 0, 0, 0);
    progressLine->addWidget(m_progress, 1);
    progressLine->addWidget(m_labelProgress, 2);
    progressLine->addWidget(m_btnCancel);
    m_progressRow->hide();

    // The fields one reads and types are wide enough for a path's end and a whole title.
    const int fieldWidth = fontMetrics().averageCharWidth() * 36;
    for (QLineEdit* edit : {m_editInputFile, m_editOutputFile, m_editTitle})
        edit->setMinimumWidth(fieldWidth);
    m_editGamma->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
    m_editTitle->setMaxLength(kMaxTitleChars);
    for (QLineEdit* edit : {m_editInputFile, m_editOutputFile}) {
        edit->setReadOnly(true);
        // A box one cannot type into should not look like one.
        QPalette look = edit->palette();
        look.setColor(QPalette::Base, look.color(QPalette::Window));
        edit->setPalette(look);
        edit->setToolTip(tr("Choose the file with Browse... or drop it on this window."));
    }
    m_editTitle->setToolTip(tr("The database name; the handheld shows its first 31 characters."));
    m_pPreviewWnd->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_pPreviewWnd->setLineWidth(1);
    m_pPreviewWnd->setFocusPolicy(Qt::TabFocus);
    const int frame = 2 * m_pPreviewWnd->frameWidth();
    m_pPreviewWnd->setMinimumSize(kPaneMinimumSide + frame, kPaneMinimumSide + frame);
    m_pPreviewWnd->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* enhancement = new QGroupBox(tr("Enhancement"), this);
    auto* enhancementRow = new QHBoxLayout(enhancement);
    enhancementRow->addWidget(m_rbProcessNone);
    enhancementRow->addWidget(m_rbProcessDither);
    enhancementRow->addWidget(m_rbProcessDiffusion);
    enhancementRow->addStretch();
    // Every caption names its control and carries its mnemonic.
    const auto caption = [this](const QString& text, QWidget* control) {
        auto* label = new QLabel(text, this);
        label->setBuddy(control);
        return label;
    };
    auto* hotSync = new QGroupBox(tr("HotSync"), this);
    auto* hotSyncRow = new QHBoxLayout(hotSync);
    hotSyncRow->addWidget(m_chkInstall);
    hotSyncRow->addWidget(caption(tr("&User:"), m_cbUser));
    hotSyncRow->addWidget(m_cbUser, 1);
    hotSyncRow->addWidget(m_btnQueued);
    auto* compressRow = new QHBoxLayout;
    compressRow->addWidget(m_cbCompress);
    compressRow->addStretch();
    compressRow->addWidget(m_btnPreview);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(caption(tr("Si&ze:"), m_cbSize));
    sizeRow->addWidget(m_cbSize);
    sizeRow->addStretch();
    auto* stepRow = new QHBoxLayout;
    stepRow->addWidget(m_btnPrevPicture);
    stepRow->addWidget(m_labelBatchPicture, 1, Qt::AlignCenter);
    stepRow->addWidget(m_btnNextPicture);

    // Three columns: captions, the fields, and the pane with what belongs to it. A larger
    // window widens the fields and the pane; the pane takes the height.
    auto* grid = new QGridLayout(this);
    grid->addWidget(caption(tr("&Input File:"), m_editInputFile), 0, 0);
    grid->addWidget(m_editInputFile, 0, 1);
    grid->addWidget(m_btnBrowseInput, 0, 2, Qt::AlignLeft);
    grid->addWidget(caption(tr("&Output File:"), m_editOutputFile), 1, 0);
    grid->addWidget(m_editOutputFile, 1, 1);
    grid->addWidget(m_btnBrowseOutput, 1, 2, Qt::AlignLeft);
    grid->addWidget(caption(tr("&Title:"), m_editTitle), 2, 0);
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(2);
    titleColumn->addWidget(m_editTitle);
    titleColumn->addWidget(m_labelTitleLacks);
    titleColumn->addWidget(m_labelTitleName);
    grid->addLayout(titleColumn, 2, 1);
    grid->addWidget(caption(tr("&Grayscale:"), m_cbGrayScale), 3, 0);
    grid->addWidget(m_cbGrayScale, 3, 1, Qt::AlignLeft);
    grid->addWidget(enhancement, 4, 0, 1, 2);
    grid->addWidget(caption(tr("G&amma:"), m_editGamma), 5, 0);
    grid->addWidget(m_editGamma, 5, 1, Qt::AlignLeft);
    grid->addWidget(caption(tr("Co&mpression:"), m_cbCompress), 6, 0);
    grid->addLayout(compressRow, 6, 1);
    grid->addWidget(m_pPreviewWnd, 2, 2, 6, 1);
    grid->addWidget(hotSync, 8, 0, 3, 2, Qt::AlignBottom);
    grid->addLayout(stepRow, 8, 2);
    grid->addWidget(m_labelPictureSize, 9, 2);
    grid->addLayout(sizeRow, 10, 2);
    grid->addWidget(m_btnConvert, 11, 2, Qt::AlignRight);
    grid->addWidget(m_progressRow, 12, 0, 1, 3);
    grid->setRowStretch(7, 1);
    // Until the first show sets them to the columns' widths (see showEvent).
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    // The order of the layout: the inputs, the settings, Preview, the pane and its arrows,
    // Size, Convert.
    QWidget* const order[] = {m_editInputFile,  m_btnBrowseInput,  m_editOutputFile,    m_btnBrowseOutput,
                              m_editTitle,      m_cbGrayScale,     m_rbProcessNone,     m_rbProcessDither,
                              m_rbProcessDiffusion, m_editGamma,   m_cbCompress,        m_chkInstall,
                              m_cbUser,         m_btnQueued,       m_btnPreview,      m_pPreviewWnd,       m_btnPrevPicture,
                              m_btnNextPicture, m_cbSize,          m_btnConvert,        m_btnCancel};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    setAcceptDrops(true);
    // A file dropped anywhere on the dialog is for the dialog: the boxes one types into would
    // otherwise take its name as text.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->setAcceptDrops(false);
}

void CConvertDlg::ConnectControls()
{
    connect(m_btnBrowseInput, &QPushButton::clicked, this, &CConvertDlg::OnBrowseInput);
    connect(m_btnBrowseOutput, &QPushButton::clicked, this, &CConvertDlg::OnBrowseOutput);
    connect(m_btnConvert, &QPushButton::clicked, this, &CConvertDlg::OnConvert);
    connect(m_btnPreview, &QPushButton::clicked, this, &CConvertDlg::OnPreview);
    connect(m_cbGrayScale, &QComboBox::activated, this, &CConvertDlg::OnOptionChanged);
    connect(m_cbSize, &QComboBox::activated, this, &CConvertDlg::OnSizeChanged);
    connect(m_btnPrevPicture, &QToolButton::clicked, this, [this] { OnStepPicture(-1); });
    connect(m_btnNextPicture, &QToolButton::clicked, this, [this] { OnStepPicture(1); });
    connect(m_btnCancel, &QPushButton::clicked, this, &CConvertDlg::OnCancelBatch);
    connect(m_btnQueued, &QPushButton::clicked, this, &CConvertDlg::OnShowQueued);
    // The queue shown is the chosen user's: there is none to show without one.
    const auto followUser = [this] {
        m_btnQueued->setEnabled(m_pInstallAide && m_cbUser->count() > 0 && m_cbUser->currentIndex() >= 0);
    };
    connect(m_cbUser, &QComboBox::currentIndexChanged, this, followUser);
    followUser();
    connect(m_groupProcess, &QButtonGroup::buttonClicked, this, &CConvertDlg::OnOptionChanged);
    connect(m_editGamma, &QLineEdit::editingFinished, this, &CConvertDlg::OnOptionChanged);
    // A gamma the conversion would refuse is marked while it is typed, not only when used.
    connect(m_editGamma, &QLineEdit::textChanged, this, &CConvertDlg::MarkGamma);
    MarkGamma();

    // A long title put in from outside lifted the typing limit; once the text is short
    // enough again, typing stops at the limit again.
    connect(m_editTitle, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.size() <= kMaxTitleChars)
            m_editTitle->setMaxLength(kMaxTitleChars);
        ShowTitleLacks(text);
    });
    ShowTitleLacks(m_editTitle->text());
    const auto followInstall = [this] { m_cbUser->setEnabled(m_chkInstall->isEnabled() && m_chkInstall->isChecked()); };
    connect(m_chkInstall, &QCheckBox::toggled, this, followInstall);
    followInstall();
    // Tab into the halftoning group lands on the checked button (the first when none is), as
    // in a group whose buttons exclude each other by themselves.
    const auto tabStop = [this] {
        const QList<QAbstractButton*> buttons = m_groupProcess->buttons();
        const bool anyChecked = m_groupProcess->checkedButton() != nullptr;
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            const bool stop = anyChecked ? buttons[i]->isChecked() : i == 0;
            buttons[i]->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
        }
    };
    for (QAbstractButton* button : m_groupProcess->buttons())
        connect(button, &QAbstractButton::toggled, this, tabStop);
    tabStop();
}

bool CConvertDlg::CheckFields()
{
    if (!ParseGammaText(m_editGamma->text())) {
        RefuseField(m_editGamma, GammaRefusalText());
        return false;
    }
    // A batch's titles are the pictures' own; the box only shows one of them.
    if (!m_batch.isEmpty())
        return true;
    const QString title = m_editTitle->text();
    // Characters, not UTF-16 units: each one is one stored byte of the title.
    if (title.toUcs4().size() > kMaxTitleChars) {
        RefuseField(m_editTitle, tr("Please enter no more than %1 characters.").arg(kMaxTitleChars));
        return false;
    }
    return true;
}

DialogSettings CConvertDlg::FormSettings() const
{
    DialogSettings settings = m_settings;
    settings.install = m_chkInstall->isChecked();
    settings.compression = static_cast<Compression>(m_cbCompress->currentIndex());
    if (const std::optional<float> gamma = ParseGammaText(m_editGamma->text()))
        settings.gamma = *gamma;
    settings.halftone = static_cast<Halftone>(m_groupProcess->checkedId());
    settings.depth = static_cast<Depth>(m_cbGrayScale->currentIndex());
    settings.size = static_cast<SizeChoice>(m_cbSize->currentIndex());
    // A window never shown has no place of its own to keep.
    if (m_bShownOnce)
        settings.geometry = saveGeometry();
    return settings;
}

QString CConvertDlg::CurrentInput() const
{
    return m_batch.isEmpty() ? m_editInputFile->text() : m_batch.value(m_nBatchShown);
}

void CConvertDlg::ShowTitleLacks(const QString& title)
{
    QStringList lacking;
    for (const std::string& character : CharactersWindows1252Lacks(title.toUtf8().toStdString()))
        lacking.append(QString::fromUtf8(character.c_str()));
    m_labelTitleLacks->setText(lacking.isEmpty() ? QString()
                                                 : QString::fromUtf8(kTitleLacksText) + lacking.join(QLatin1Char(' ')));
    m_labelTitleLacks->setVisible(!lacking.isEmpty());
    // The handheld knows a database by its name, which a long title only begins.
    const std::string utf8 = title.toUtf8().toStdString();
    const bool cut = TitleChars(utf8) > kMaxDatabaseNameChars;
    m_labelTitleName->setText(cut ? tr("Database name: \"%1\" (%2)")
                                        .arg(QString::fromStdString(DatabaseNameOf(utf8)),
                                             QString::fromUtf8(kDatabaseNameRuleText))
                                  : QString());
    m_labelTitleName->setVisible(cut);
}

void CConvertDlg::MarkGamma()
{
    const bool refused = !ParseGammaText(m_editGamma->text());
    m_editGamma->setProperty("refused", refused);
    m_editGamma->setStyleSheet(refused ? QStringLiteral("QLineEdit { border: 2px solid red; }") : QString());
    m_editGamma->setToolTip(refused ? GammaRefusalText() : tr("The gamma, from %1.").arg(QString::fromStdString(GammaRangeText())));
}

void CConvertDlg::RefuseField(QWidget* field, const QString& message)
{
    ShowMessageBox(this, message, ApplicationCaption(), MessageIcon::kWarning);
    field->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->selectAll();
}

void CConvertDlg::ShowSettings()
{
    m_chkInstall->setChecked(m_settings.install);
    SelectRow(m_cbCompress, static_cast<int>(m_settings.compression));
    m_editGamma->setText(FormatGamma(m_settings.gamma));
    // A halftoning outside the group leaves every button clear, which an exclusive group
    // allows only while it is not.
    m_groupProcess->setExclusive(false);
    for (QAbstractButton* button : m_groupProcess->buttons())
        button->setChecked(m_groupProcess->id(button) == static_cast<int>(m_settings.halftone));
    m_groupProcess->setExclusive(true);
    SelectRow(m_cbGrayScale, static_cast<int>(m_settings.depth));
    SelectRow(m_cbSize, static_cast<int>(m_settings.size));
}

void CConvertDlg::ShowPaths()
{
    const bool batch = !m_batch.isEmpty();
    if (batch) {
        QString text = Counted(m_batch.size(), "picture", "pictures") + QStringLiteral(", ") +
                       QLocale::c().formattedDataSize(TotalFileBytes(m_batch));
        if (!m_batchRefused.empty())
            text += QStringLiteral("; ") + Counted(static_cast<qsizetype>(m_batchRefused.size()), "file", "files") +
                    tr(" refused");
        SetTextUncut(m_editInputFile, text, m_editInputFile->maxLength());
        SetTextUncut(m_editOutputFile,
                     m_strOutputFolder.isEmpty() ? tr("Beside each picture")
                                                 : QDir::toNativeSeparators(m_strOutputFolder),
                     m_editOutputFile->maxLength());
        SetTextUncut(m_editTitle, QString::fromStdString(DefaultTitle(NativePath(CurrentInput()))), kMaxTitleChars);
        const QString name = QFileInfo(CurrentInput()).fileName();
        m_labelBatchPicture->setText(tr("%1 of %2: %3").arg(m_nBatchShown + 1).arg(m_batch.size()).arg(name));
        m_btnPrevPicture->setEnabled(m_nBatchShown > 0);
        m_btnNextPicture->setEnabled(m_nBatchShown + 1 < m_batch.size());
    }
    m_editTitle->setEnabled(!batch);
    m_editTitle->setToolTip(batch ? tr("In a batch each picture takes its own file name as its title.")
                                  : tr("The database name; the handheld shows its first 31 characters."));
    m_editOutputFile->setToolTip(batch ? tr("Browse... chooses one folder for every output; "
                                            "without one, each goes beside its picture.")
                                       : tr("Choose the file with Browse... or drop it on this window."));
    for (QWidget* control : std::initializer_list<QWidget*>{m_btnPrevPicture, m_btnNextPicture, m_labelBatchPicture})
        control->setVisible(batch);
}

void CConvertDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_bShownOnce)
        return;
    m_bShownOnce = true;
    // A layout hands out room so that the columns keep the proportions of their stretches:
    // stretches equal to the first widths make the fields and the pane grow together, each
    // by its share, from the first pixel on.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->setColumnStretch(1, grid->cellRect(0, 1).width());
        grid->setColumnStretch(2, grid->cellRect(2, 2).width());
    }
    if (!m_startFiles.isEmpty()) {
        // After the window is shown, so that a refusal's message has a window to belong to.
        QTimer::singleShot(0, this, [this] { ChooseInputFiles(m_startFiles); });
    }
}

void CConvertDlg::SetStartFile(const QString& path)
{
    SetStartFiles(path.isEmpty() ? QStringList{} : QStringList{path});
}

void CConvertDlg::SetStartFiles(const QStringList& paths)
{
    m_startFiles = paths;
}

void CConvertDlg::ChooseInputFiles(const QStringList& paths)
{
    if (m_bBusy && !m_bWorkSupersedable) {
        emit inputChoiceSettled(false);
        return;
    }
    // A newer choice wins, even one refused below: what was loading for the older one is
    // never shown.
    SupersedeWork();
    // One file is the single choice, exactly as before; a folder is a batch even with one
    // picture in it, so that what it holds besides is listed.
    if (paths.size() == 1 && !QFileInfo(paths[0]).isDir()) {
        ChooseInputFile(paths[0]);
        return;
    }
    BatchInputs inputs = ExpandBatchInputs(paths);
    if (inputs.pictures.isEmpty()) {
        QStringList lines;
        for (const BatchRefusal& refusal : inputs.refused)
            lines.append(refusal.path + QStringLiteral(": ") + refusal.reason);
        ShowReport(this, tr("No picture to convert."), lines, QString::fromUtf8(kErrorCaption), MessageIcon::kError);
        emit inputChoiceSettled(false);
        return;
    }
    ForgetSourceInPane();
    m_pImage.reset();
    m_batch = inputs.pictures;
    m_batchRefused = std::move(inputs.refused);
    m_strOutputFolder.clear();
    ShowBatchPicture(0, [this] { emit inputChoiceSettled(true); });
}

void CConvertDlg::ShowBatchPicture(int index, const std::function<void()>& shown)
{
    m_nBatchShown = std::clamp(index, 0, static_cast<int>(m_batch.size()) - 1);
    ForgetSourceInPane();
    m_pImage.reset();
    PictureInfo info;
    if (ReadPictureInfo(NativePath(CurrentInput()), info) == 0)
        info = {};
    m_nPictureWidth = info.displayWidth;
    m_nPictureHeight = info.displayHeight;
    // The batch's size follows its first picture, as a single choice does: a photo too large
    // at its own size switches the whole batch to the last fit size.
    QString note;
    if (index == 0) {
        const SizeChoice current = static_cast<SizeChoice>(m_cbSize->currentIndex());
        const SizeChoice size = SizeForChosenPicture(m_nPictureWidth, m_nPictureHeight, current, m_settings.fitSize,
                                                     static_cast<Depth>(m_cbGrayScale->currentIndex()));
        if (size != current) {
            m_settings.fitSize = size;
            SelectRow(m_cbSize, static_cast<int>(size));
            note = QString::fromStdString(FittedNoticeText(size));
        }
    }
    ShowPaths();
    ShowPictureSize();
    RefreshPreview(m_bPreviewShown ? 1 : 0, [this, note, shown](const std::optional<Failure>& refusal) {
        QString text = note;
        if (refusal) {
            if (IsOutOfMemory(*refusal))
                ShowError(this, kOutOfMemoryText);
            text = QString::fromUtf8(RefusalText(refusal->refusal));
        }
        m_pPreviewWnd->SetNoteText(text);
        m_pPreviewWnd->SetBannerText(text);
        if (shown)
            shown();
    });
}

void CConvertDlg::OnStepPicture(int step)
{
    if (m_bBusy || m_batch.isEmpty())
        return;
    ShowBatchPicture(m_nBatchShown + step);
}

void CConvertDlg::ChooseInputFile(const QString& path)
{
    if (m_bBusy && !m_bWorkSupersedable) {
        emit inputChoiceSettled(false);
        return;
    }
    const std::string native = NativePath(path);
    const ConvertOptions options = GatherOptions();
    auto loaded = std::make_shared<std::optional<Result<std::unique_ptr<CImageObject>>>>();
    StartWork(
        tr("Loading\u2026"), true, [native, options, loaded] { *loaded = LoadPicture(native, options); },
        [this, path, loaded](bool outOfMemory) {
            if (outOfMemory)
                *loaded = Failure{Refusal::kOutOfMemory, {}};
            FinishChoosingInput(path, std::move(**loaded));
        });
}

void CConvertDlg::FinishChoosingInput(const QString& path, Result<std::unique_ptr<CImageObject>> loaded)
{
    const std::string native = NativePath(path);
    // A picture too large for the record at the chosen size is still chosen: the size list
    // may make it fit, and Convert and Preview say why it does not.
    if (!loaded && !IsSizeRefusal(loaded.Error())) {
        ShowFailure(this, loaded.Error(), path);
        emit inputChoiceSettled(false);
        return;
    }
    ForgetSourceInPane();
    m_batch.clear();
    m_batchRefused.clear();
    m_pImage = loaded ? std::move(loaded.Value()) : nullptr;
    const QString input = QDir::toNativeSeparators(path);
    m_strLoadedFile = input;
    QString output;
    QString title;
    DeriveOutputAndTitle(input, output, title);
    SetTextUncut(m_editInputFile, input, m_editInputFile->maxLength());
    SetTextUncut(m_editOutputFile, output, m_editOutputFile->maxLength());
    // A long file name makes a longer title; it stays whole rather than being cut silently.
    SetTextUncut(m_editTitle, QString::fromStdString(DefaultTitle(native)), kMaxTitleChars);
    ShowPaths();
    // The file is a regular one now: its header gives the size as it stands.
    PictureInfo info;
    if (ReadPictureInfo(native, info) == 0)
        info = {};
    m_nPictureWidth = info.displayWidth;
    m_nPictureHeight = info.displayHeight;
    // A picture too large at its own size switches to the last fit size, so that a photo
    // converts on the first try; the pane says so in one line.
    const SizeChoice current = static_cast<SizeChoice>(m_cbSize->currentIndex());
    const SizeChoice size = SizeForChosenPicture(m_nPictureWidth, m_nPictureHeight, current, m_settings.fitSize,
                                                 static_cast<Depth>(m_cbGrayScale->currentIndex()));
    QString note;
    if (size != current) {
        m_settings.fitSize = size;
        SelectRow(m_cbSize, static_cast<int>(size));
        ForgetSourceInPane();
        m_pImage.reset();
        note = QString::fromStdString(FittedNoticeText(size));
    }
    ShowPictureSize();
    // A new picture is shown as it is, as after any choice; "&Preview" converts it.
    RefreshPreview(0, [this, note](const std::optional<Failure>& refusal) {
        QString text = note;
        if (refusal && IsOutOfMemory(*refusal))
            ShowError(this, kOutOfMemoryText);
        else if (refusal && IsSizeRefusal(*refusal))
            text = QString::fromUtf8(RefusalText(refusal->refusal));
        if (!text.isEmpty()) {
            m_pPreviewWnd->SetNoteText(text);
            // The note alone shows only in an empty pane: over the fitted picture it is a banner.
            m_pPreviewWnd->SetBannerText(text);
        }
        emit inputChoiceSettled(true);
    });
}

void CConvertDlg::ForgetSourceInPane()
{
    if (m_pPreviewWnd && m_pImage && m_pPreviewWnd->GetImage() == m_pImage.get())
        m_pPreviewWnd->SetImage(nullptr);
}

QThreadPool& CConvertDlg::WorkPool()
{
    // Every core, as the tool's -j does, on a pool of the dialog's own: Qt's painting hands
    // work to the global pool and waits for it, and must not queue behind the pictures.
    if (!m_pWorkPool) {
        m_pWorkPool = std::make_unique<QThreadPool>();
        m_pWorkPool->setMaxThreadCount(QThread::idealThreadCount());
    }
    return *m_pWorkPool;
}

void CConvertDlg::StartWork(const QString& text, bool supersedable, std::function<void()> work,
                            std::function<void(bool outOfMemory)> then)
{
    const std::uint64_t generation = ++m_nWorkGeneration;
    m_bWorkSupersedable = supersedable;
    SetBusy(true, text);
    // Written by the worker before its future finishes, read here after: the future orders them.
    auto failure = std::make_shared<std::exception_ptr>();
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, generation, failure, then = std::move(then)] {
                watcher->deleteLater();
                // A newer request owns the busy state and the pane; this result is stale.
                if (generation != m_nWorkGeneration)
                    return;
                SetBusy(false, {});
                bool outOfMemory = false;
                if (*failure) {
                    // Only an allocation is expected to fail; anything else goes on up, as it
                    // would have on this thread.
                    try {
                        std::rethrow_exception(*failure);
                    } catch (const std::bad_alloc&) {
                        outOfMemory = true;
                    }
                }
                then(outOfMemory);
            });
    watcher->setFuture(QtConcurrent::run(&WorkPool(), [work = std::move(work), failure] {
        // Nothing may leave a worker's function; the continuation decides what a failure means.
        try {
            RunWorkStageHook();
            work();
        } catch (...) {
            *failure = std::current_exception();
        }
    }));
}

void CConvertDlg::SupersedeWork()
{
    if (!m_bBusy)
        return;
    // The watcher of the older work finds itself outdated and drops its result.
    ++m_nWorkGeneration;
    SetBusy(false, {});
}

void CConvertDlg::SetBusy(bool busy, const QString& text)
{
    if (busy == m_bBusy) {
        // One piece of work following another says what is being done now.
        if (busy)
            m_pPreviewWnd->SetBusyText(text);
        return;
    }
    m_bBusy = busy;
    // A control disabled for the work loses the focus; it gets it back afterwards, so that a
    // size stepped through with the arrow keys keeps the keys on the list.
    if (busy)
        m_pFocusBeforeWork = focusWidget();
    for (QWidget* control : std::initializer_list<QWidget*>{m_btnBrowseInput, m_btnBrowseOutput, m_btnConvert,
                                                            m_btnPreview, m_cbSize, m_btnPrevPicture,
                                                            m_btnNextPicture})
        control->setEnabled(!busy);
    if (!busy && !m_batch.isEmpty())
        ShowPaths();  // the arrows at the batch's ends stay disabled
    m_pPreviewWnd->SetBusyText(busy ? text : QString());
    if (busy) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    QGuiApplication::restoreOverrideCursor();
    if (m_pFocusBeforeWork && m_pFocusBeforeWork->isEnabled() && m_pFocusBeforeWork->isVisible())
        m_pFocusBeforeWork->setFocus(Qt::OtherFocusReason);
    m_pFocusBeforeWork = nullptr;
    // What was asked for meanwhile happens now: a close waits for the work, an option
    // change refreshes the preview once the pane is free.
    QTimer::singleShot(0, this, [this] {
        if (m_bBusy)
            return;
        if (m_bCloseRequested) {
            m_bCloseRequested = false;
            done(m_nCloseResult);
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
        // Closing during a batch is its Cancel too: the pictures in hand are finished.
        if (m_pCancelBatch)
            OnCancelBatch();
        return;
    }
    QDialog::done(result);
    if (m_bClosed)
        return;
    m_bClosed = true;
    // A user shown chosen is the stored one or the person's choice; nobody shown chosen
    // without a choice means the list lacked the stored user, who is kept.
    if (!m_bUserChanged && m_cbUser->currentIndex() < 0)
        return;
    m_settings.user = m_cbUser->currentIndex();
    if (m_cbUser->currentIndex() >= 0)
        m_settings.userName = m_cbUser->currentText();
}

void CConvertDlg::ShowPictureSize()
{
    // What will be written: the size as it stands, and the fitted size when it changes.
    m_labelPictureSize->setText(QString::fromStdString(SizeLabel(m_nPictureWidth, m_nPictureHeight, ChosenBox())));
}

FitBox CConvertDlg::ChosenBox() const
{
    return BoxOf(SizeChoiceFromInt(m_cbSize->currentIndex()).value_or(SizeChoice::kOriginal));
}

void CConvertDlg::OnOptionChanged()
{
    // Only a preview already shown follows the options; the re-entry guard keeps a message
    // of CheckFields from starting a second refresh.
    if (!m_bPreviewShown || m_bRefreshing)
        return;
    if (m_bBusy) {
        m_bRefreshPending = true;
        return;
    }
    m_bRefreshing = true;
    try {
        if (CheckFields())
            RefreshPreview(1, [this](const std::optional<Failure>& refusal) {
                if (refusal && IsOutOfMemory(*refusal))
                    ShowError(this, kOutOfMemoryText);
            });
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
        const SizeChoice size = static_cast<SizeChoice>(m_cbSize->currentIndex());
        if (size != SizeChoice::kOriginal)
            m_settings.fitSize = size;
        ShowPictureSize();
        // The picture is loaded again for the new box. A preview needs a gamma the conversion
        // takes; without one the pane shows the picture as it is, and no message takes the
        // focus from the list.
        ForgetSourceInPane();
        m_pImage.reset();
        if (!CurrentInput().isEmpty())
            RefreshPreview(m_bPreviewShown && ParseGammaText(m_editGamma->text()) ? 1 : 0,
                           [this](const std::optional<Failure>& refusal) {
                               if (refusal && IsOutOfMemory(*refusal))
                                   ShowError(this, kOutOfMemoryText);
                           });
    } catch (const std::bad_alloc&) {
        ShowError(this, kOutOfMemoryText);
    }
    m_bRefreshing = false;
}

void CConvertDlg::FillUserList(const QStringList& users, std::int32_t savedRow,
                               const std::optional<QString>& savedName)
{
    m_cbUser->addItems(users);
    if (!savedName) {
        SelectRow(m_cbUser, savedRow);
    } else {
        // Another user in the old row would receive the pictures meant for this one.
        const auto row = static_cast<int>(users.indexOf(*savedName));
        SelectRow(m_cbUser, row);
        if (row < 0)
            m_pPreviewWnd->SetNoteText(tr("HotSync user \"%1\" is not listed any more: no user is chosen.")
                                           .arg(*savedName));
    }
    if (users.isEmpty()) {
        m_chkInstall->setEnabled(false);
        // A greyed list alone does not say how to get a user into it.
        const QString where = DialogWhereUsersComeFrom();
        m_cbUser->setToolTip(where);
        m_chkInstall->setToolTip(where);
        m_pPreviewWnd->SetNoteText(where);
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

// Choosing files needs no check of the other boxes: a gamma being typed must not keep a
// person from choosing the picture it is for.
void CConvertDlg::OnBrowseInput()
{
    if (m_bBusy)
        return;
    QString input = CurrentInput();
    QStringList chosen;
    if (!BrowseInputFiles(input, chosen, m_nOpenFilterIndex, this, m_fnFileDialogRunner))
        return;
    ChooseInputFiles(chosen);
}

void CConvertDlg::OnBrowseOutput()
{
    if (m_bBusy)
        return;
    if (!m_batch.isEmpty()) {
        QString folder = m_strOutputFolder.isEmpty() ? QFileInfo(m_batch.value(0)).absolutePath() : m_strOutputFolder;
        if (BrowseOutputFolder(folder, this, m_fnFileDialogRunner))
            m_strOutputFolder = folder;
        ShowPaths();
        return;
    }
    QString output = m_editOutputFile->text();
    if (BrowseOutputFile(output, this, m_fnFileDialogRunner))
        SetTextUncut(m_editOutputFile, output, m_editOutputFile->maxLength());
}

void CConvertDlg::OnDropFiles(const QMimeData* drop)
{
    // A drop while a picture loads is a newer choice, which supersedes it; while a
    // conversion runs it is not taken.
    if (m_bBusy && !m_bWorkSupersedable)
        return;
    const QStringList dropped = DroppedFiles(drop);
    if (!dropped.isEmpty()) {
        ChooseInputFiles(dropped);
        return;
    }
    // A drop without a file still refreshes the pane, once the work in hand is over.
    if (m_bBusy)
        return;
    RefreshPreview(0, [this](const std::optional<Failure>& refusal) {
        if (refusal && IsOutOfMemory(*refusal))
            ShowError(this, kOutOfMemoryText);
    });
}

void CConvertDlg::OnConvert()
{
    // A value the validation refused would otherwise be converted with; its message has
    // been shown and the focus waits in the control.
    if (m_bBusy || !CheckFields())
        return;
    const QString inputFile = CurrentInput();
    if (inputFile.isEmpty()) {
        ShowError(this, kChoosePictureFirstText);
        return;
    }
    // Writing first and failing to queue afterwards would leave a file nobody asked for.
    if (m_chkInstall->isChecked() && m_chkInstall->isEnabled() && m_cbUser->currentIndex() < 0) {
        ShowError(this, kChooseHotSyncUserText);
        m_cbUser->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!m_batch.isEmpty()) {
        ConvertBatch();
        return;
    }
    const QString outputFile = m_editOutputFile->text();
    // A picture too large for the record is refused from its header, before its pixels
    // are decoded.
    LoadInputImage(false, [this, inputFile, outputFile](const std::optional<Failure>& refusal) {
        if (refusal) {
            ShowFailure(this, *refusal, inputFile);
            return;
        }
        ConvertLoadedPicture(inputFile, outputFile);
    });
}

void CConvertDlg::ConvertLoadedPicture(const QString& inputFile, const QString& outputFile)
{
    // A command that runs out of memory says so and leaves everything as it was.
    try {
        // The database would have no name.
        if (IsBlankTitle(m_editTitle->text().toUtf8().toStdString())) {
            RefuseField(m_editTitle, QString::fromUtf8(kEnterTitleText));
            return;
        }
        ConvertOptions options = GatherOptions();
        // UTF-8 here; the engine stores it in the handheld's character set, where a
        // character it lacks becomes '?'.
        options.title = m_editTitle->text().toUtf8().toStdString();
        const std::string input = NativePath(inputFile);
        const std::string output = NativePath(outputFile);
        // A database chosen as the input proposes itself as the output; converting it must
        // not replace the only copy of the picture it came from.
        if (SameFile(input, output)) {
            ShowError(this, kOutputIsInputText);
            return;
        }
        // A file this run wrote itself is replaced silently: converting again is the point.
        const QString outputKey = QFileInfo(outputFile).absoluteFilePath();
        if (QFileInfo::exists(outputFile) && !m_writtenOutputs.contains(outputKey) &&
            !AskYesNo(this, QString::fromUtf8(kReplaceExistingText) + QLatin1Char('\n') + outputFile,
                      QString::fromUtf8(kConvertCaption)))
            return;
        // A database of this name queued for the user from another file would be replaced:
        // asked first, and No keeps both, this one under a name of its own.
        QString renamedNote;
        AskAboutQueuedName(options, outputFile, renamedNote);
        struct Written {
            std::optional<Failure> failure;
            bool storedUncompressed = false;
        };
        auto written = std::make_shared<Written>();
        StartWork(
            tr("Converting\u2026"), false,
            [image = m_pImage, options, output, written] {
                written->failure = WriteDatabase(*image, options, output, written->storedUncompressed);
            },
            [this, written, outputFile, outputKey, renamedNote](bool outOfMemory) {
                if (outOfMemory) {
                    ShowError(this, kOutOfMemoryText);
                    return;
                }
                if (written->failure) {
                    ShowFailure(this, *written->failure, {});
                    return;
                }
                m_writtenOutputs.insert(outputKey);
                QString secondLine = QString::fromUtf8(kWrittenToText) + QLatin1Char(' ') + outputFile;
                // The compression asked for would have made the record larger.
                if (written->storedUncompressed)
                    secondLine +=
                        QStringLiteral(" (") + QString::fromUtf8(kStoredUncompressedText) + QLatin1Char(')');
                // One box says what was written and, when queueing failed, what failed and why.
                QString notQueued;
                if (m_chkInstall->isChecked()) {
                    notQueued = InstallOutputFile(outputFile);
                    if (notQueued.isEmpty()) {
                        // The user's name stays on one line: a box breaks lines at spaces.
                        QString user = m_cbUser->currentText();
                        user.replace(QLatin1Char(' '), QChar(0x00A0));
                        secondLine +=
                            QStringLiteral(", ") + QString::fromUtf8(kQueuedForText) + QLatin1Char(' ') + user;
                    }
                }
                if (!renamedNote.isEmpty())
                    secondLine += QStringLiteral(" (") + renamedNote + QLatin1Char(')');
                if (!notQueued.isEmpty()) {
                    ShowMessageBox(this, QString::fromUtf8(kConvertedText) + QLatin1Char('\n') + secondLine +
                                             QStringLiteral(",\n") + notQueued,
                                   QString::fromUtf8(kErrorCaption), MessageIcon::kError);
                    return;
                }
                ShowMessageBox(this, QString::fromUtf8(kConvertedText) + QLatin1Char('\n') + secondLine,
                               QString::fromUtf8(kConvertCaption), MessageIcon::kInformation);
            });
    } catch (const std::bad_alloc&) {
        ShowError(this, kOutOfMemoryText);
    }
}

QString CConvertDlg::InstallOutputFile(const QString& output)
{
    // With nothing selected there is nobody to queue for; calling the aide with an empty name
    // and staying silent would let the person believe the file goes to the handheld.
    const QString user = m_cbUser ? m_cbUser->currentText() : QString();
    if (user.isEmpty() || !m_pInstallAide)
        return QString::fromUtf8(kQueueFailedText);
    const QueueResult queued = QueueFileFor(*m_pInstallAide, user, output);
    if (queued.queued)
        return {};
    return tr("but not queued for %1: %2").arg(user, AideText(queued.FailureText()));
}

void CConvertDlg::AskAboutQueuedName(ConvertOptions& options, const QString& output, QString& renamedNote)
{
    const QString user = m_cbUser->currentText();
    if (!m_chkInstall->isChecked() || user.isEmpty() || !m_pInstallAide)
        return;
    const std::string name = DatabaseNameFor(options);
    const std::optional<QueuedFile> queued = QueuedElsewhere(*m_pInstallAide, user, name, output);
    if (!queued || AskYesNo(this,
                            tr("\"%1\" is queued for %2 already, from another file:\n%3\nReplace it?")
                                .arg(QString::fromStdString(name), user, AideText(queued->path)),
                            QString::fromUtf8(kConvertCaption)))
        return;
    // No keeps both: this one takes a name nothing queued for the user has.
    CDatabaseNamer namer;
    for (const QueuedFile& file : ListQueuedFor(*m_pInstallAide, user).files)
        namer.Reserve(file.databaseName);
    const DatabaseName unique = namer.Take(options.title);
    options.databaseName = unique.name;
    renamedNote = QString::fromStdString(RenamedDatabaseNote(unique));
}

void CConvertDlg::ConvertBatch()
{
    std::vector<BatchPicture> plan = PlanBatch(m_batch, m_strOutputFolder);
    // Names queued for the user from other files would be replaced: asked once, No being
    // the default; No keeps them, and the pictures take names of their own.
    const QString user = m_cbUser->currentText();
    if (m_chkInstall->isChecked() && !user.isEmpty() && m_pInstallAide) {
        QStringList clashes;
        for (const BatchPicture& picture : plan) {
            if (QueuedElsewhere(*m_pInstallAide, user, picture.databaseName, picture.output))
                clashes.append(QLatin1Char('"') + QString::fromStdString(picture.databaseName) + QLatin1Char('"'));
        }
        if (!clashes.isEmpty() &&
            !AskYesNo(this,
                      tr("Queued for %1 already, from other files:\n%2\nReplace them?")
                          .arg(user, clashes.mid(0, 5).join(QStringLiteral(", ")) +
                                         (clashes.size() > 5 ? QStringLiteral(", \u2026") : QString())),
                      QString::fromUtf8(kConvertCaption))) {
            std::vector<std::string> reserved;
            for (const QueuedFile& file : ListQueuedFor(*m_pInstallAide, user).files)
                reserved.push_back(file.databaseName);
            plan = PlanBatch(m_batch, m_strOutputFolder, reserved);
        }
    }
    // Files this run wrote itself are replaced silently, as for one picture; any other is
    // asked about once for the whole batch.
    QStringList existing;
    for (const BatchPicture& picture : plan) {
        if (QFileInfo::exists(picture.output) && !m_writtenOutputs.contains(QFileInfo(picture.output).absoluteFilePath()))
            existing.append(picture.output);
    }
    if (!existing.isEmpty() &&
        !AskYesNo(this,
                  Counted(existing.size(), "output file exists", "output files exist") + tr(" already:") +
                      QLatin1Char('\n') + existing.mid(0, 5).join(QLatin1Char('\n')) +
                      (existing.size() > 5 ? QStringLiteral("\n\u2026") : QString()) + QLatin1Char('\n') +
                      QString::fromUtf8(kReplaceExistingText),
                  QString::fromUtf8(kConvertCaption)))
        return;
    m_batchPlan = std::move(plan);
    m_batchResults.assign(m_batchPlan.size(), BatchItemResult{});
    m_pCancelBatch = std::make_shared<std::atomic<bool>>(false);
    // A batch is no request a new choice could drop: its pictures are being written.
    ++m_nWorkGeneration;
    m_bWorkSupersedable = false;
    SetBusy(true, tr("Converting\u2026"));
    m_progress->setRange(0, static_cast<int>(m_batchPlan.size()));
    m_progress->setValue(0);
    m_labelProgress->setText(QFileInfo(m_batchPlan.front().input).fileName());
    m_btnCancel->setEnabled(true);
    m_progressRow->show();
    m_btnCancel->setFocus(Qt::OtherFocusReason);

    m_pBatchWatcher = new QFutureWatcher<BatchItemResult>(this);
    connect(m_pBatchWatcher, &QFutureWatcherBase::progressValueChanged, this, [this](int done) {
        m_progress->setValue(done);
        // The next picture to start is the one in hand once a worker is free.
        if (done < static_cast<int>(m_batchPlan.size()))
            m_labelProgress->setText(QFileInfo(m_batchPlan[static_cast<std::size_t>(done)].input).fileName());
    });
    connect(m_pBatchWatcher, &QFutureWatcherBase::resultReadyAt, this, [this](int index) {
        m_batchResults[static_cast<std::size_t>(index)] = m_pBatchWatcher->resultAt(index);
    });
    connect(m_pBatchWatcher, &QFutureWatcherBase::finished, this, &CConvertDlg::FinishBatch);
    // The options are read once: a setting changed while the batch runs is for the next one.
    const ConvertOptions options = GatherOptions();
    const std::shared_ptr<std::atomic<bool>> cancel = m_pCancelBatch;
    // The plan outlives the workers (the destructor waits).
    m_pBatchWatcher->setFuture(QtConcurrent::mapped(&WorkPool(), m_batchPlan,
                                                    [options, cancel](const BatchPicture& picture) {
                                                        RunWorkStageHook();
                                                        return ConvertBatchPicture(picture, options, *cancel);
                                                    }));
}

void CConvertDlg::OnShowQueued()
{
    if (!m_pInstallAide || m_cbUser->currentIndex() < 0)
        return;
    // Window-modal and opened, not run: the dialog's own loop keeps serving it.
    auto* view = new CQueuedView(*m_pInstallAide, m_cbUser->currentText(), this);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->open();
}

void CConvertDlg::OnCancelBatch()
{
    if (!m_pCancelBatch)
        return;
    m_pCancelBatch->store(true);
    m_btnCancel->setEnabled(false);
    m_labelProgress->setText(tr("Stopping after the pictures in hand\u2026"));
}

void CConvertDlg::FinishBatch()
{
    m_pBatchWatcher->deleteLater();
    m_pBatchWatcher = nullptr;
    m_progressRow->hide();
    SetBusy(false, {});
    int written = 0;
    int cancelled = 0;
    QStringList writtenOutputs;
    for (std::size_t i = 0; i < m_batchPlan.size(); ++i) {
        if (m_batchResults[i].written) {
            ++written;
            m_writtenOutputs.insert(QFileInfo(m_batchPlan[i].output).absoluteFilePath());
            writtenOutputs.append(m_batchPlan[i].output);
        }
        cancelled += m_batchResults[i].cancelled ? 1 : 0;
    }
    QStringList failures = BatchFailureLines(m_batchRefused, m_batchPlan, m_batchResults);
    // Queued one at a time, in the order of the pictures, on this thread: an aide's list is
    // never written from two threads.
    int queued = 0;
    const QString user = m_cbUser->currentText();
    if (m_chkInstall->isChecked() && written > 0) {
        for (const QString& output : writtenOutputs) {
            const QString notQueued = InstallOutputFile(output);
            if (notQueued.isEmpty())
                ++queued;
            else
                failures.append(output + QStringLiteral(": converted, ") + notQueued);
        }
    }
    QStringList lines;
    lines.append(QString::number(written) + tr(" of ") +
                 Counted(static_cast<qsizetype>(m_batchPlan.size()), "picture", "pictures") + tr(" written."));
    if (queued > 0)
        lines.append(tr("%1 queued for %2.").arg(queued).arg(user));
    if (cancelled > 0)
        lines.append(tr("%1 not converted: cancelled.").arg(cancelled));
    QStringList renamed;
    for (const BatchPicture& picture : m_batchPlan) {
        if (!picture.renamedNote.empty())
            renamed.append(picture.input + QStringLiteral(": ") + QString::fromStdString(picture.renamedNote));
    }
    if (!renamed.isEmpty())
        lines.append(Counted(static_cast<qsizetype>(renamed.size()), "database renamed", "databases renamed") +
                     tr(" to keep every name unique."));
    if (!failures.isEmpty())
        lines.append(tr("%1 failed or refused, listed below:").arg(failures.size()));
    QStringList details = failures;
    if (!renamed.isEmpty())
        details += renamed;
    ShowReport(this, lines.join(QLatin1Char('\n')), details, QString::fromUtf8(kConvertCaption),
               failures.isEmpty() ? MessageIcon::kInformation : MessageIcon::kWarning);
    m_pCancelBatch.reset();
}

void CConvertDlg::OnPreview()
{
    if (m_bBusy || !CheckFields())
        return;
    if (CurrentInput().isEmpty()) {
        ShowError(this, kChoosePictureFirstText);
        return;
    }
    try {
        // A size Convert would refuse is refused here alike; a file that does not load
        // leaves the pane empty, and Convert says why.
        RefreshPreview(1, [this, input = CurrentInput()](const std::optional<Failure>& refusal) {
            if (refusal && (IsSizeRefusal(*refusal) || IsOutOfMemory(*refusal)))
                ShowFailure(this, *refusal, input);
        });
    } catch (const std::bad_alloc&) {
        ShowError(this, kOutOfMemoryText);
    }
}

void CConvertDlg::LoadInputImage(bool supersedable, WorkThen then)
{
    const QString inputFile = CurrentInput();
    if (m_pImage && m_strLoadedFile == inputFile) {
        then(std::nullopt);
        return;
    }
    // The picture goes into m_pImage, which the pane must not read meanwhile.
    ForgetSourceInPane();
    m_pImage.reset();
    const std::string input = NativePath(inputFile);
    const ConvertOptions options = GatherOptions();
    auto loaded = std::make_shared<std::optional<Result<std::unique_ptr<CImageObject>>>>();
    StartWork(
        tr("Loading\u2026"), supersedable, [input, options, loaded] { *loaded = LoadPicture(input, options); },
        [this, inputFile, loaded, then = std::move(then)](bool outOfMemory) {
            if (outOfMemory) {
                then(Failure{Refusal::kOutOfMemory, {}});
                return;
            }
            if (!**loaded) {
                then((*loaded)->Error());
                return;
            }
            m_pImage = std::move((*loaded)->Value());
            m_strLoadedFile = inputFile;
            then(std::nullopt);
        });
}

void CConvertDlg::RefreshPreview(int convert, WorkThen then)
{
    // A refresh after an option change keeps the pan; a new picture or size starts centred.
    const bool keepPan = m_bRefreshing && m_pImage;
    const auto answer = [then](const std::optional<Failure>& refusal) {
        if (then)
            then(refusal);
    };
    LoadInputImage(true, [this, convert, keepPan, answer](const std::optional<Failure>& refusal) {
        if (refusal) {
            ShowPicture(nullptr, keepPan);
            m_bPreviewShown = false;
            answer(refusal);
            return;
        }
        if (!convert) {
            ShowPicture(m_pImage.get(), keepPan);
            m_bPreviewShown = false;
            answer(std::nullopt);
            return;
        }
        auto preview = std::make_shared<std::unique_ptr<CImageObject>>();
        StartWork(
            tr("Previewing\u2026"), true,
            [image = m_pImage, options = GatherOptions(), preview] { *preview = MakePreview(*image, options); },
            [this, keepPan, preview, answer](bool outOfMemory) {
                if (outOfMemory) {
                    answer(Failure{Refusal::kOutOfMemory, {}});
                    return;
                }
                // The pane takes the new preview before the old one is freed.
                ShowPicture(preview->get(), keepPan);
                m_pPreviewImage = std::move(*preview);
                m_bPreviewShown = m_pPreviewImage != nullptr;
                answer(std::nullopt);
            });
    });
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
    const DialogSettings form = FormSettings();
    ConvertOptions options;
    options.depth = form.depth;
    options.halftone = form.halftone;
    options.compression = form.compression;
    options.gamma = form.gamma;
    options.fit = ChosenBox();
    return options;
}
