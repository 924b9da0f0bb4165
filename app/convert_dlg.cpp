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
#include <QKeyEvent>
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
#include "convert/palm_database.h"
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
    m_editOutputFile->setPlaceholderText(tr("Choose where the database goes with Browse..."));
    m_btnBrowseOutput = MakeButton(this, "browseOutput", tr("Bro&wse..."));
    // Both buttons read "Browse...": a screen reader says which file each one chooses.
    m_btnBrowseInput->setAccessibleName(tr("Browse for the input pictures"));
    m_btnBrowseOutput->setAccessibleName(tr("Browse for the output"));
    m_pForm = new COptionsForm(*this, m_ask);
    m_btnPreview = MakeButton(this, "preview", tr("&Preview"));
    m_pHotSync = new CHotSyncBox(m_ask, this);
    m_pPreviewWnd = new CPreviewWnd(this);
    m_pPreviewWnd->setObjectName(QStringLiteral("previewPane"));
    m_pPreviewWnd->setAccessibleName(tr("Picture"));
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
    // Two by two, so that the four choices leave the pane its width.
    auto* enhancementGrid = new QGridLayout(enhancement);
    const QList<QRadioButton*> choices = m_pForm->HalftoneButtons();
    for (qsizetype i = 0; i < choices.size(); ++i)
        enhancementGrid->addWidget(choices[i], static_cast<int>(i / 2), static_cast<int>(i % 2), Qt::AlignLeft);
    enhancementGrid->setColumnStretch(2, 1);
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
    // The notes under the title take the lines they wrap to, and the caption stays beside the
    // box rather than in the middle of the notes.
    QLabel* titleCaption = caption(tr("&Title:"), m_pForm->TitleEdit());
    titleCaption->setMinimumHeight(m_pForm->TitleEdit()->sizeHint().height());
    grid->addWidget(titleCaption, 2, 0, Qt::AlignTop);
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(2);
    titleColumn->addWidget(m_pForm->TitleEdit());
    for (QLabel* note : {m_pForm->TitleLacksLabel(), m_pForm->TitleNameLabel()}) {
        note->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        titleColumn->addWidget(note);
    }
    // Room between the last note and the Grayscale list below.
    titleColumn->addSpacing(fontMetrics().height() / 2);
    grid->addLayout(titleColumn, 2, 1, Qt::AlignTop);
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
                              halftones[3],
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
        // A database another picture of the batch writes again is no picture of its own.
        const std::vector<PlannedPicture> plan = PlanPictures(BatchRequest());
        const auto results = std::count_if(plan.begin(), plan.end(),
                                           [](const PlannedPicture& picture) { return !picture.resultOf.empty(); });
        QString text = CountedText(m_batch.size() - results, "picture", "pictures") + QStringLiteral(", ") +
                       QLocale::c().formattedDataSize(TotalFileBytes(m_batch));
        if (results > 0)
            text += QStringLiteral("; ") + CountedText(results, "earlier result", "earlier results") + tr(" to replace");
        if (!m_batchRefused.empty())
            text += QStringLiteral("; ") + CountedText(m_batchRefused.size(), "file", "files") + tr(" refused");
        SetTextUncut(m_editInputFile, text, m_editInputFile->maxLength());
        SetTextUncut(m_editOutputFile,
                     m_strOutputFolder.isEmpty() ? tr("Beside each picture")
                                                 : QDir::toNativeSeparators(m_strOutputFolder),
                     m_editOutputFile->maxLength());
        // The title box shows the name the picture is stored under, as planned with the rest:
        // "IMG_0001 2" for the second of two IMG_0001.
        const PlannedPicture& planned = plan.at(static_cast<std::size_t>(m_nBatchShown));
        m_pForm->SetTitle(QString::fromUtf8(planned.databaseName.Renamed() ? planned.databaseName.name : planned.title));
        // Two folders of one camera both hold IMG_0001.jpg: the folder tells them apart.
        const QFileInfo shown(CurrentInput());
        const QString name = QDir::toNativeSeparators(shown.dir().dirName() + QLatin1Char('/') + shown.fileName());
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
        m_ask.Tell(this, {tr("No picture to convert."), QString::fromUtf8(kErrorCaption), MessageIcon::kError,
                          inputs.refused});
        emit inputChoiceSettled(false);
        return;
    }
    m_batch = inputs.pictures;
    m_batchRefused = std::move(inputs.refused);
    m_strOutputFolder.clear();
    ShowBatchPicture(0, [this] { emit inputChoiceSettled(true); });
}

QString CConvertDlg::FitChosenPicture(const CPictureController::ChosenPicture& chosen)
{
    const QString note = m_pForm->FitChosenPicture(chosen.width, chosen.height);
    // The pixels loaded at another size are not the ones to show.
    if (m_pForm->ChosenSize() != chosen.size)
        m_pPicture->Forget();
    return note;
}

void CConvertDlg::ShowBatchPicture(int index, const std::function<void()>& shown)
{
    m_nBatchShown = std::clamp(index, 0, static_cast<int>(m_batch.size()) - 1);
    m_pPicture->Forget();
    const QString input = CurrentInput();
    m_pPicture->SetInput(input);
    ShowPaths();
    // The batch's size follows its first picture, as a single choice does.
    const bool first = index == 0;
    m_pPicture->LoadFile(input, first, [this, input, first, shown](CPictureController::ChosenPicture chosen) {
        Result<std::unique_ptr<CImageObject>>& loaded = chosen.picture;
        m_pPicture->Take(input, loaded ? std::move(loaded.Value()) : nullptr, chosen.width, chosen.height);
        const QString note = first ? FitChosenPicture(chosen) : QString();
        m_labelPictureSize->setText(m_pPicture->SizeText());
        m_pPicture->Refresh(m_pPicture->PreviewShown(), false,
                            [this, note, shown](const std::optional<Failure>& refusal) {
                                ShowIfOutOfMemory(refusal);
                                ShowPaneNote(refusal ? QString::fromUtf8(RefusalText(refusal->refusal)) : note);
                                if (shown)
                                    shown();
                            });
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
    m_pPicture->LoadFile(path, true, [this, path](CPictureController::ChosenPicture chosen) {
        FinishChoosingInput(path, std::move(chosen));
    });
}

void CConvertDlg::FinishChoosingInput(const QString& path, CPictureController::ChosenPicture chosen)
{
    Result<std::unique_ptr<CImageObject>>& loaded = chosen.picture;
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
    // The size comes from the header the load read: the file is not opened again for it.
    m_pPicture->Take(input, loaded ? std::move(loaded.Value()) : nullptr, chosen.width, chosen.height);
    QString output;
    QString title;
    DeriveOutputAndTitle(input, output, title);
    // A database chosen as the input would propose itself: no output is proposed, and the
    // box says to choose one.
    if (SameFile(NativePath(input), NativePath(output)))
        output.clear();
    SetTextUncut(m_editInputFile, input, m_editInputFile->maxLength());
    SetTextUncut(m_editOutputFile, output, m_editOutputFile->maxLength());
    // A long file name makes a longer title; it stays whole rather than being cut silently.
    m_pForm->SetTitle(QString::fromStdString(DefaultTitle(NativePath(path))));
    ShowPaths();
    const QString note = FitChosenPicture(chosen);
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

void CConvertDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_pBatch->IsRunning()) {
        OnCancelBatch();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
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

ConversionRequest CConvertDlg::BatchRequest() const
{
    ConversionRequest request;
    for (const QString& picture : m_batch)
        request.inputs.push_back(NativePath(picture));
    request.outputFolder = NativePath(m_strOutputFolder);
    return request;
}

RunSettings CConvertDlg::RunSettingsNow() const
{
    RunSettings settings;
    settings.options = m_pForm->Options();
    settings.unixTime = DatabaseTimeNow();
    return settings;
}

void CConvertDlg::ConvertLoadedPicture(const QString& inputFile, const QString& outputFile)
{
    // The database would have no name.
    if (!m_pForm->CheckTitleGiven())
        return;
    // One picture is a request of one, planned as the tool plans it; the title is UTF-8 here,
    // stored in the handheld's character set, where a character it lacks becomes '?'.
    ConversionRequest request;
    request.inputs = {NativePath(inputFile)};
    request.output = NativePath(outputFile);
    request.title = m_pForm->Title().toUtf8().toStdString();
    std::vector<PlannedPicture> plan = PlanPictures(request);
    // A database chosen as the input proposes itself as the output; converting it must not
    // replace the only copy of the picture it came from.
    if (plan.front().refusal) {
        ShowFailure(*plan.front().refusal);
        return;
    }
    // A file this run wrote itself is replaced silently: converting again is the point.
    const QString outputKey = QFileInfo(outputFile).absoluteFilePath();
    if (QFileInfo::exists(outputFile) && !m_writtenOutputs.contains(outputKey) &&
        !m_ask.AskYesNo(this, ReplaceFileQuestion(outputFile)))
        return;
    // A database of this name queued for the user from another file would be replaced:
    // asked first, and No plans the picture again around the names queued.
    if (const std::optional<TakenNames> taken = m_pHotSync->AskAboutQueuedNames(plan))
        plan = PlanPictures(request, *taken);
    m_pPicture->Convert(plan.front(), RunSettingsNow(), [this, picture = plan.front(), outputKey](PictureOutcome outcome) {
        if (outcome.failure) {
            ShowFailure(*outcome.failure);
            return;
        }
        m_writtenOutputs.insert(outputKey);
        if (m_pHotSync->Installing())
            outcome.queue = m_pHotSync->Queue(picture.output);
        m_ask.Tell(this, ConversionMessage(picture, outcome));
    });
}

void CConvertDlg::ConvertBatch()
{
    const ConversionRequest request = BatchRequest();
    std::vector<PlannedPicture> plan = PlanPictures(request);
    // Names queued for the user from other files would be replaced: asked once, No being
    // the default; No keeps them, and the pictures take names of their own.
    if (const std::optional<TakenNames> taken = m_pHotSync->AskAboutQueuedNames(plan))
        plan = PlanPictures(request, *taken);
    // Files this run wrote itself are replaced silently, as for one picture, and so are the
    // results of an earlier run that the batch holds (each skipped, its picture writing it
    // again); any other is asked about once for the whole batch. A refused picture writes
    // nothing.
    QSet<QString> ownResults;
    for (const PlannedPicture& picture : plan) {
        if (!picture.resultOf.empty())
            ownResults.insert(QFileInfo(QFile::decodeName(QByteArray::fromStdString(picture.input))).absoluteFilePath());
    }
    QStringList existing;
    for (const PlannedPicture& picture : plan) {
        const QString output = QFile::decodeName(QByteArray::fromStdString(picture.output));
        const QString key = QFileInfo(output).absoluteFilePath();
        if (!picture.refusal && picture.resultOf.empty() && QFileInfo::exists(output) &&
            !m_writtenOutputs.contains(key) && !ownResults.contains(key))
            existing.append(output);
    }
    if (!existing.isEmpty() && !m_ask.AskYesNo(this, ReplaceFilesQuestion(existing)))
        return;
    // A batch is no request a new choice could drop: its pictures are being written.
    m_pPicture->Occupy(tr("Converting\u2026"));
    m_pProgressRow->Start(static_cast<int>(plan.size()), QFileInfo(m_batch.front()).fileName());
    m_pBatch->Start(std::move(plan), RunSettingsNow(), m_pPicture->Pool());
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
    const std::vector<PlannedPicture>& plan = m_pBatch->Plan();
    std::vector<PictureOutcome>& outcomes = m_pBatch->Outcomes();
    // Queued one at a time, in the order of the pictures, on this thread: an aide's list is
    // never written from two threads.
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (!outcomes[i].written)
            continue;
        m_writtenOutputs.insert(QFileInfo(QFile::decodeName(QByteArray::fromStdString(plan[i].output))).absoluteFilePath());
        if (m_pHotSync->Installing())
            outcomes[i].queue = m_pHotSync->Queue(plan[i].output);
    }
    BatchTally tally = TallyBatch(m_batchRefused, plan, outcomes);
    tally.user = m_pHotSync->User();
    m_ask.Tell(this, BatchSummary(tally));
}
