#include "app/convert_dlg.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/batch_progress_row.h"
#include "app/batch_runner.h"
#include "app/form_controls.h"
#include "app/hotsync_box.h"
#include "app/message_box.h"
#include "app/options_form.h"
#include "app/picture_controller.h"
#include "app/preview_wnd.h"
#include "app/program_icon.h"
#include "app/report_texts.h"
#include "convert/file_identity.h"
#include "convert/messages.h"
#include "convert/version.h"

namespace {

// The pane shows a 160 x 160 fit whole at the dialog's first size; a larger dialog shows more.
constexpr int kPaneMinimumSide = 160;

std::string NativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// The refusal of a size the record cannot hold: the file is still chosen, Convert and
// Preview say why.
bool IsSizeRefusal(const Failure& failure)
{
    return failure.refusal == Refusal::kTooLarge || failure.refusal == Refusal::kFitTooLarge;
}

bool IsOutOfMemory(const std::optional<Failure>& refusal)
{
    return refusal && refusal->refusal == Refusal::kOutOfMemory;
}

}  // namespace

CConvertDlg::CConvertDlg(QWidget* pParent, IAsk* pAsk, IWorkStages* pStages)
    : QDialog(pParent), m_ask(pAsk ? *pAsk : MessageBoxes()), m_pStages(pStages)
{
    m_settings = LoadDialogSettings();
    BuildControls();
    // The user is saved when the dialog closes, not when it merely goes.
    const QString note = m_pHotSync->Open(m_settings);
    if (!note.isEmpty())
        m_pPreviewWnd->SetNoteText(note);
    m_settings.user.reset();
    m_settings.userName.reset();
    m_pForm->Show(m_settings);
    // Before the first show, so that the window opens at its place without a jump.
    if (m_settings.geometry)
        restoreGeometry(*m_settings.geometry);
    ConnectControls();
    m_editInputFile->setFocus(Qt::OtherFocusReason);
}

CConvertDlg::~CConvertDlg()
{
    // A batch still running stops after the pictures in hand; a load or preview still
    // running finishes unseen. Both before anything they report to goes.
    m_pBatch.reset();
    m_pPicture.reset();
    DialogSettings settings = m_settings;
    m_pForm->Into(settings);
    m_pHotSync->Into(settings);
    // A window never shown has no place of its own to keep.
    if (m_bShownOnce)
        settings.geometry = saveGeometry();
    SaveDialogSettings(settings);
    // Hiding the window in the base's destructor takes the focus from a box, whose signal
    // would otherwise reach this dialog's handlers after this body has run.
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
    m_pPreviewWnd->SetImage(nullptr);
}

bool CConvertDlg::IsBusy() const
{
    return m_pPicture && m_pPicture->IsBusy();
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
    m_pForm = new COptionsForm(*this, m_ask);
    m_btnPreview = MakeButton(this, "preview", tr("&Preview"));
    m_pHotSync = new CHotSyncBox(m_ask, this);
    m_pPreviewWnd = new CPreviewWnd(this);
    m_pPreviewWnd->setObjectName(QStringLiteral("previewPane"));
    m_labelPictureSize = new QLabel(this);
    m_labelPictureSize->setObjectName(QStringLiteral("pictureSize"));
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
    m_pProgressRow = new CBatchProgressRow(this);
    m_pPicture = std::make_unique<CPictureController>(*m_pPreviewWnd, *m_pForm, m_pStages);
    m_pBatch = std::make_unique<CBatchRunner>(m_pStages);

    // The fields one reads and types are wide enough for a path's end and a whole title.
    const int fieldWidth = fontMetrics().averageCharWidth() * 36;
    for (QLineEdit* edit : {m_editInputFile, m_editOutputFile, m_pForm->TitleEdit()})
        edit->setMinimumWidth(fieldWidth);
    for (QLineEdit* edit : {m_editInputFile, m_editOutputFile}) {
        edit->setReadOnly(true);
        // A box one cannot type into should not look like one.
        QPalette look = edit->palette();
        look.setColor(QPalette::Base, look.color(QPalette::Window));
        edit->setPalette(look);
        edit->setToolTip(tr("Choose the file with Browse... or drop it on this window."));
    }
    m_pPreviewWnd->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_pPreviewWnd->setLineWidth(1);
    m_pPreviewWnd->setFocusPolicy(Qt::TabFocus);
    const int frame = 2 * m_pPreviewWnd->frameWidth();
    m_pPreviewWnd->setMinimumSize(kPaneMinimumSide + frame, kPaneMinimumSide + frame);
    m_pPreviewWnd->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* enhancement = new QGroupBox(tr("Enhancement"), this);
    auto* enhancementRow = new QHBoxLayout(enhancement);
    for (QRadioButton* button : m_pForm->HalftoneButtons())
        enhancementRow->addWidget(button);
    enhancementRow->addStretch();
    // Every caption names its control and carries its mnemonic.
    const auto caption = [this](const QString& text, QWidget* control) {
        auto* label = new QLabel(text, this);
        label->setBuddy(control);
        return label;
    };
    auto* compressRow = new QHBoxLayout;
    compressRow->addWidget(m_pForm->CompressList());
    compressRow->addStretch();
    compressRow->addWidget(m_btnPreview);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(caption(tr("Si&ze:"), m_pForm->SizeList()));
    sizeRow->addWidget(m_pForm->SizeList());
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
    grid->addWidget(caption(tr("&Title:"), m_pForm->TitleEdit()), 2, 0);
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(2);
    titleColumn->addWidget(m_pForm->TitleEdit());
    titleColumn->addWidget(m_pForm->TitleLacksLabel());
    titleColumn->addWidget(m_pForm->TitleNameLabel());
    grid->addLayout(titleColumn, 2, 1);
    grid->addWidget(caption(tr("&Grayscale:"), m_pForm->GrayScaleList()), 3, 0);
    grid->addWidget(m_pForm->GrayScaleList(), 3, 1, Qt::AlignLeft);
    grid->addWidget(enhancement, 4, 0, 1, 2);
    grid->addWidget(caption(tr("G&amma:"), m_pForm->GammaEdit()), 5, 0);
    grid->addWidget(m_pForm->GammaEdit(), 5, 1, Qt::AlignLeft);
    grid->addWidget(caption(tr("Co&mpression:"), m_pForm->CompressList()), 6, 0);
    grid->addLayout(compressRow, 6, 1);
    grid->addWidget(m_pPreviewWnd, 2, 2, 6, 1);
    grid->addWidget(m_pHotSync, 8, 0, 3, 2, Qt::AlignBottom);
    grid->addLayout(stepRow, 8, 2);
    grid->addWidget(m_labelPictureSize, 9, 2);
    grid->addLayout(sizeRow, 10, 2);
    grid->addWidget(m_btnConvert, 11, 2, Qt::AlignRight);
    grid->addWidget(m_pProgressRow, 12, 0, 1, 3);
    grid->setRowStretch(7, 1);
    // Until the first show sets them to the columns' widths (see showEvent).
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    // The order of the layout: the inputs, the settings, Preview, the pane and its arrows,
    // Size, Convert.
    const QList<QRadioButton*> halftones = m_pForm->HalftoneButtons();
    QWidget* const order[] = {m_editInputFile,
                              m_btnBrowseInput,
                              m_editOutputFile,
                              m_btnBrowseOutput,
                              m_pForm->TitleEdit(),
                              m_pForm->GrayScaleList(),
                              halftones[0],
                              halftones[1],
                              halftones[2],
                              m_pForm->GammaEdit(),
                              m_pForm->CompressList(),
                              m_pHotSync->InstallCheck(),
                              m_pHotSync->UserList(),
                              m_pHotSync->QueuedButton(),
                              m_btnPreview,
                              m_pPreviewWnd,
                              m_btnPrevPicture,
                              m_btnNextPicture,
                              m_pForm->SizeList(),
                              m_btnConvert,
                              m_pProgressRow->CancelButton()};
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
    connect(m_btnPrevPicture, &QToolButton::clicked, this, [this] { OnStepPicture(-1); });
    connect(m_btnNextPicture, &QToolButton::clicked, this, [this] { OnStepPicture(1); });
    connect(m_pForm, &COptionsForm::optionsChanged, this, &CConvertDlg::OnOptionChanged);
    connect(m_pForm, &COptionsForm::sizeChanged, this, &CConvertDlg::OnSizeChanged);
    connect(m_pPicture.get(), &CPictureController::busyChanged, this, &CConvertDlg::OnBusyChanged);
    connect(m_pProgressRow, &CBatchProgressRow::cancelRequested, this, &CConvertDlg::OnCancelBatch);
    connect(m_pBatch.get(), &CBatchRunner::progressed, this, &CConvertDlg::OnBatchProgress);
    connect(m_pBatch.get(), &CBatchRunner::finished, this, &CConvertDlg::OnBatchFinished);
}

void CConvertDlg::Guarded(const std::function<void()>& command)
{
    try {
        command();
    } catch (const std::bad_alloc&) {
        ShowFailure(Failure{Refusal::kOutOfMemory, {}});
    }
}

void CConvertDlg::ShowFailure(const Failure& failure, const QString& path)
{
    m_ask.Tell(this, FailureMessage(failure, path));
}

void CConvertDlg::ShowIfOutOfMemory(const std::optional<Failure>& refusal)
{
    if (IsOutOfMemory(refusal))
        ShowFailure(*refusal);
}

QString CConvertDlg::CurrentInput() const
{
    return m_batch.isEmpty() ? m_editInputFile->text() : m_batch.value(m_nBatchShown);
}

void CConvertDlg::ShowPaneNote(const QString& text)
{
    m_pPreviewWnd->SetNoteText(text);
    // The note alone shows only in an empty pane: over the fitted picture it is a banner.
    m_pPreviewWnd->SetBannerText(text);
}

void CConvertDlg::ShowPaths()
{
    const bool batch = !m_batch.isEmpty();
    if (batch) {
        QString text = CountedText(m_batch.size(), "picture", "pictures") + QStringLiteral(", ") +
                       QLocale::c().formattedDataSize(TotalFileBytes(m_batch));
        if (!m_batchRefused.empty())
            text += QStringLiteral("; ") +
                    CountedText(static_cast<qsizetype>(m_batchRefused.size()), "file", "files") + tr(" refused");
        SetTextUncut(m_editInputFile, text, m_editInputFile->maxLength());
        SetTextUncut(m_editOutputFile,
                     m_strOutputFolder.isEmpty() ? tr("Beside each picture")
                                                 : QDir::toNativeSeparators(m_strOutputFolder),
                     m_editOutputFile->maxLength());
        m_pForm->SetTitle(QString::fromStdString(DefaultTitle(NativePath(CurrentInput()))));
        const QString name = QFileInfo(CurrentInput()).fileName();
        m_labelBatchPicture->setText(tr("%1 of %2: %3").arg(m_nBatchShown + 1).arg(m_batch.size()).arg(name));
        m_btnPrevPicture->setEnabled(m_nBatchShown > 0);
        m_btnNextPicture->setEnabled(m_nBatchShown + 1 < m_batch.size());
    }
    m_pForm->ShowForBatch(batch);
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
    if (!m_pPicture->TakesChoice()) {
        emit inputChoiceSettled(false);
        return;
    }
    // A newer choice wins, even one refused below: what was loading for the older one is
    // never shown.
    m_pPicture->Supersede();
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
        m_ask.Tell(this, {tr("No picture to convert."), QString::fromUtf8(kErrorCaption), MessageIcon::kError, lines});
        emit inputChoiceSettled(false);
        return;
    }
    m_batch = inputs.pictures;
    m_batchRefused = std::move(inputs.refused);
    m_strOutputFolder.clear();
    ShowBatchPicture(0, [this] { emit inputChoiceSettled(true); });
}

QString CConvertDlg::FitChosenPicture()
{
    const QString note = m_pForm->FitChosenPicture(m_pPicture->Width(), m_pPicture->Height());
    // The pixels loaded at the old size are not the ones to show.
    if (!note.isEmpty())
        m_pPicture->Forget();
    return note;
}

void CConvertDlg::ShowBatchPicture(int index, const std::function<void()>& shown)
{
    m_nBatchShown = std::clamp(index, 0, static_cast<int>(m_batch.size()) - 1);
    m_pPicture->Forget();
    m_pPicture->SetInput(CurrentInput());
    m_pPicture->ReadSize();
    // The batch's size follows its first picture, as a single choice does.
    const QString note = index == 0 ? FitChosenPicture() : QString();
    ShowPaths();
    m_labelPictureSize->setText(m_pPicture->SizeText());
    m_pPicture->Refresh(m_pPicture->PreviewShown(), false, [this, note, shown](const std::optional<Failure>& refusal) {
        ShowIfOutOfMemory(refusal);
        ShowPaneNote(refusal ? QString::fromUtf8(RefusalText(refusal->refusal)) : note);
        if (shown)
            shown();
    });
}

void CConvertDlg::OnStepPicture(int step)
{
    if (IsBusy() || m_batch.isEmpty())
        return;
    ShowBatchPicture(m_nBatchShown + step);
}

void CConvertDlg::ChooseInputFile(const QString& path)
{
    if (!m_pPicture->TakesChoice()) {
        emit inputChoiceSettled(false);
        return;
    }
    m_pPicture->LoadFile(path, [this, path](Result<std::unique_ptr<CImageObject>> loaded) {
        FinishChoosingInput(path, std::move(loaded));
    });
}

void CConvertDlg::FinishChoosingInput(const QString& path, Result<std::unique_ptr<CImageObject>> loaded)
{
    // A picture too large for the record at the chosen size is still chosen: the size list
    // may make it fit, and Convert and Preview say why it does not.
    if (!loaded && !IsSizeRefusal(loaded.Error())) {
        ShowFailure(loaded.Error(), path);
        emit inputChoiceSettled(false);
        return;
    }
    m_batch.clear();
    m_batchRefused.clear();
    const QString input = QDir::toNativeSeparators(path);
    m_pPicture->Take(input, loaded ? std::move(loaded.Value()) : nullptr);
    QString output;
    QString title;
    DeriveOutputAndTitle(input, output, title);
    SetTextUncut(m_editInputFile, input, m_editInputFile->maxLength());
    SetTextUncut(m_editOutputFile, output, m_editOutputFile->maxLength());
    // A long file name makes a longer title; it stays whole rather than being cut silently.
    m_pForm->SetTitle(QString::fromStdString(DefaultTitle(NativePath(path))));
    ShowPaths();
    // The file is a regular one now: its header gives the size as it stands.
    m_pPicture->ReadSize();
    const QString note = FitChosenPicture();
    m_labelPictureSize->setText(m_pPicture->SizeText());
    // A new picture is shown as it is, as after any choice; "&Preview" converts it.
    m_pPicture->Refresh(false, false, [this, note](const std::optional<Failure>& refusal) {
        ShowIfOutOfMemory(refusal);
        const QString text =
            refusal && IsSizeRefusal(*refusal) ? QString::fromUtf8(RefusalText(refusal->refusal)) : note;
        if (!text.isEmpty())
            ShowPaneNote(text);
        emit inputChoiceSettled(true);
    });
}

void CConvertDlg::OnBusyChanged(bool busy)
{
    // A control disabled for the work loses the focus; it gets it back afterwards, so that a
    // size stepped through with the arrow keys keeps the keys on the list.
    if (busy)
        m_pFocusBeforeWork = focusWidget();
    for (QWidget* control : std::initializer_list<QWidget*>{m_btnBrowseInput, m_btnBrowseOutput, m_btnConvert,
                                                            m_btnPreview, m_pForm->SizeList(), m_btnPrevPicture,
                                                            m_btnNextPicture})
        control->setEnabled(!busy);
    if (!busy && !m_batch.isEmpty())
        ShowPaths();  // the arrows at the batch's ends stay disabled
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
        if (IsBusy())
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
    if (IsBusy()) {
        m_bCloseRequested = true;
        m_nCloseResult = result;
        // Closing during a batch is its Cancel too: the pictures in hand are finished.
        if (m_pBatch->IsRunning())
            OnCancelBatch();
        return;
    }
    QDialog::done(result);
    if (m_bClosed)
        return;
    m_bClosed = true;
    m_pHotSync->StoreChosenUser(m_settings);
}

void CConvertDlg::OnOptionChanged()
{
    // Only a preview already shown follows the options; the re-entry guard keeps a message
    // of CheckFields from starting a second refresh.
    if (!m_pPicture->PreviewShown() || m_bRefreshing)
        return;
    if (IsBusy()) {
        m_bRefreshPending = true;
        return;
    }
    m_bRefreshing = true;
    m_pPicture->SetInput(CurrentInput());
    Guarded([this] {
        if (m_pForm->CheckFields(m_batch.isEmpty()))
            m_pPicture->Refresh(true, true,
                                [this](const std::optional<Failure>& refusal) { ShowIfOutOfMemory(refusal); });
    });
    m_bRefreshing = false;
}

void CConvertDlg::OnSizeChanged()
{
    if (m_bRefreshing || IsBusy())
        return;
    m_bRefreshing = true;
    m_pPicture->SetInput(CurrentInput());
    Guarded([this] {
        m_labelPictureSize->setText(m_pPicture->SizeText());
        // The picture is loaded again for the new box. A preview needs a gamma the conversion
        // takes; without one the pane shows the picture as it is, and no message takes the
        // focus from the list.
        m_pPicture->Forget();
        if (!CurrentInput().isEmpty())
            m_pPicture->Refresh(m_pPicture->PreviewShown() && m_pForm->GammaAccepted(), false,
                                [this](const std::optional<Failure>& refusal) { ShowIfOutOfMemory(refusal); });
    });
    m_bRefreshing = false;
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
    if (IsBusy())
        return;
    QStringList chosen;
    if (!BrowseInputFiles(CurrentInput(), chosen, m_nOpenFilterIndex, this, m_fnFileDialogRunner))
        return;
    ChooseInputFiles(chosen);
}

void CConvertDlg::OnBrowseOutput()
{
    if (IsBusy())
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
    if (!m_pPicture->TakesChoice())
        return;
    const QStringList dropped = DroppedFiles(drop);
    if (!dropped.isEmpty()) {
        ChooseInputFiles(dropped);
        return;
    }
    // A drop without a file still refreshes the pane, once the work in hand is over.
    if (IsBusy())
        return;
    m_pPicture->SetInput(CurrentInput());
    m_pPicture->Refresh(false, false, [this](const std::optional<Failure>& refusal) { ShowIfOutOfMemory(refusal); });
}

void CConvertDlg::OnPreview()
{
    if (IsBusy() || !m_pForm->CheckFields(m_batch.isEmpty()))
        return;
    const QString input = CurrentInput();
    m_pPicture->SetInput(input);
    if (input.isEmpty()) {
        m_ask.Tell(this, {QString::fromUtf8(kChoosePictureFirstText), QString::fromUtf8(kErrorCaption),
                          MessageIcon::kError, {}});
        return;
    }
    // A size Convert would refuse is refused here alike; a file that does not load
    // leaves the pane empty, and Convert says why.
    Guarded([this, input] {
        m_pPicture->Refresh(true, m_bRefreshing, [this, input](const std::optional<Failure>& refusal) {
            if (refusal && (IsSizeRefusal(*refusal) || IsOutOfMemory(refusal)))
                ShowFailure(*refusal, input);
        });
    });
}

void CConvertDlg::OnConvert()
{
    // A value the validation refused would otherwise be converted with; its message has
    // been shown and the focus waits in the control.
    if (IsBusy() || !m_pForm->CheckFields(m_batch.isEmpty()))
        return;
    const QString inputFile = CurrentInput();
    m_pPicture->SetInput(inputFile);
    if (inputFile.isEmpty()) {
        m_ask.Tell(this, {QString::fromUtf8(kChoosePictureFirstText), QString::fromUtf8(kErrorCaption),
                          MessageIcon::kError, {}});
        return;
    }
    if (!m_pHotSync->CheckUser())
        return;
    if (!m_batch.isEmpty()) {
        Guarded([this] { ConvertBatch(); });
        return;
    }
    const QString outputFile = m_editOutputFile->text();
    // A picture too large for the record is refused from its header, before its pixels
    // are decoded.
    m_pPicture->Load(false, [this, inputFile, outputFile](const std::optional<Failure>& refusal) {
        if (refusal) {
            ShowFailure(*refusal, inputFile);
            return;
        }
        Guarded([this, inputFile, outputFile] { ConvertLoadedPicture(inputFile, outputFile); });
    });
}

void CConvertDlg::ConvertLoadedPicture(const QString& inputFile, const QString& outputFile)
{
    // The database would have no name.
    if (!m_pForm->CheckTitleGiven())
        return;
    ConvertOptions options = m_pForm->Options();
    // UTF-8 here; the engine stores it in the handheld's character set, where a character it
    // lacks becomes '?'.
    options.title = m_pForm->Title().toUtf8().toStdString();
    const std::string output = NativePath(outputFile);
    // A database chosen as the input proposes itself as the output; converting it must not
    // replace the only copy of the picture it came from.
    if (SameFile(NativePath(inputFile), output)) {
        m_ask.Tell(this, {QString::fromUtf8(kOutputIsInputText), QString::fromUtf8(kErrorCaption),
                          MessageIcon::kError, {}});
        return;
    }
    // A file this run wrote itself is replaced silently: converting again is the point.
    const QString outputKey = QFileInfo(outputFile).absoluteFilePath();
    if (QFileInfo::exists(outputFile) && !m_writtenOutputs.contains(outputKey) &&
        !m_ask.AskYesNo(this, ReplaceFileQuestion(outputFile)))
        return;
    // A database of this name queued for the user from another file would be replaced:
    // asked first, and No keeps both, this one under a name of its own.
    const QString renamedNote = m_pHotSync->AskAboutQueuedName(options, outputFile);
    m_pPicture->Convert(options, output,
                        [this, outputFile, outputKey, renamedNote](const std::optional<Failure>& failure,
                                                                   bool storedUncompressed) {
                            if (failure) {
                                ShowFailure(*failure);
                                return;
                            }
                            m_writtenOutputs.insert(outputKey);
                            ConversionOutcome outcome;
                            outcome.output = outputFile;
                            outcome.storedUncompressed = storedUncompressed;
                            outcome.install = m_pHotSync->Installing();
                            outcome.user = m_pHotSync->User();
                            if (outcome.install)
                                outcome.notQueued = m_pHotSync->Queue(outputFile);
                            outcome.renamedNote = renamedNote;
                            m_ask.Tell(this, ConversionMessage(outcome));
                        });
}

void CConvertDlg::ConvertBatch()
{
    std::vector<BatchPicture> plan = PlanBatch(m_batch, m_strOutputFolder);
    // Names queued for the user from other files would be replaced: asked once, No being
    // the default; No keeps them, and the pictures take names of their own.
    if (const std::optional<std::vector<std::string>> kept = m_pHotSync->AskAboutQueuedNames(plan))
        plan = PlanBatch(m_batch, m_strOutputFolder, *kept);
    // Files this run wrote itself are replaced silently, as for one picture; any other is
    // asked about once for the whole batch.
    QStringList existing;
    for (const BatchPicture& picture : plan) {
        const QString key = QFileInfo(picture.output).absoluteFilePath();
        if (QFileInfo::exists(picture.output) && !m_writtenOutputs.contains(key))
            existing.append(picture.output);
    }
    if (!existing.isEmpty() && !m_ask.AskYesNo(this, ReplaceFilesQuestion(existing)))
        return;
    // A batch is no request a new choice could drop: its pictures are being written.
    m_pPicture->Occupy(tr("Converting\u2026"));
    m_pProgressRow->Start(static_cast<int>(plan.size()), QFileInfo(plan.front().input).fileName());
    m_pBatch->Start(std::move(plan), m_pForm->Options(), m_pPicture->Pool());
}

void CConvertDlg::OnBatchProgress(int done, const QString& current)
{
    m_pProgressRow->Show(done, current);
}

void CConvertDlg::OnCancelBatch()
{
    if (!m_pBatch->IsRunning())
        return;
    m_pBatch->Cancel();
    m_pProgressRow->ShowStopping();
}

void CConvertDlg::OnBatchFinished()
{
    m_pProgressRow->hide();
    m_pPicture->Release();
    const std::vector<BatchPicture>& plan = m_pBatch->Plan();
    const std::vector<BatchItemResult>& results = m_pBatch->Results();
    BatchTally tally = TallyBatch(m_batchRefused, plan, results);
    tally.user = m_pHotSync->User();
    QStringList writtenOutputs;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (results[i].written) {
            m_writtenOutputs.insert(QFileInfo(plan[i].output).absoluteFilePath());
            writtenOutputs.append(plan[i].output);
        }
    }
    // Queued one at a time, in the order of the pictures, on this thread: an aide's list is
    // never written from two threads.
    if (m_pHotSync->Installing()) {
        for (const QString& output : writtenOutputs) {
            const QString notQueued = m_pHotSync->Queue(output);
            if (notQueued.isEmpty())
                ++tally.queued;
            else
                tally.failures.append(output + QStringLiteral(": converted, ") + notQueued);
        }
    }
    m_ask.Tell(this, BatchSummary(tally));
}
