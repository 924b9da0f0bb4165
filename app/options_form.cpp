/*
 * Builds the conversion options inside a given window and moves them between the controls and
 * DialogSettings: Show fills the controls, Into reads them back with the gamma falling back to the
 * stored value, and Options turns the result into ConvertOptions. CheckFields and CheckTitleGiven
 * refuse a bad gamma or title through the IAsk, focusing the field. Live handlers mark a refused
 * gamma while it is typed, show what a title lacks or how it is shortened, keep one halftone
 * button as the Tab stop, and remember the last fit size.
 */
#include "app/options_form.h"

#include <string>

#include <QButtonGroup>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QVariant>
#include <QWidget>

#include "app/form_controls.h"
#include "app/message_box.h"
#include "convert/conversion.h"
#include "convert/database_name.h"
#include "convert/messages.h"
#include "convert/text_encoding.h"

namespace {

// Six significant digits: 1.2 shows as "1.2", not as the float's 1.20000005.
QString FormatGamma(float value)
{
    // The C locale keeps '.' as the decimal point whatever the person's locale.
    return QLocale::c().toString(static_cast<double>(value), 'g', 6);
}

// The gamma box's text as the engine reads a typed gamma (the tool reads it alike);
// nothing for a text it refuses or a value outside the range.
std::optional<float> ParseGammaText(const QString& text)
{
    // The text reaches the engine as UTF-8.
    return ParseGamma(text.toUtf8().toStdString());
}

// What the gamma box says when its text is refused: the range, as every front end names it.
QString GammaRefusalText()
{
    return COptionsForm::tr("Please enter a number from %1.").arg(QString::fromStdString(GammaRangeText()));
}

QRadioButton* MakeRadio(QWidget& window, const QString& caption, const char* name)
{
    auto* button = new QRadioButton(caption, &window);
    button->setObjectName(QLatin1String(name));
    return button;
}

}  // namespace

// The form is a QObject child of the window and is deleted with it; `ask` must outlive it.
COptionsForm::COptionsForm(QWidget& window, IAsk& ask) : QObject(&window), m_ask(ask)
{
    m_editTitle = MakeEdit(&window, "title");
    m_editTitle->setMaxLength(kMaxTitleChars);
    m_editTitle->setToolTip(QString::fromUtf8(kDatabaseNameTipText));
    // Into reads the row index back as a Depth and Show selects the row by Depth value, so the row
    // order must follow the Depth values; the same holds for the compression and size lists.
    m_cbGrayScale = MakeList(&window, "grayScale", {"Black/White", "4 Grayscale", "16 Grayscale"});
    m_rbProcessNone = MakeRadio(window, tr("&None"), "processNone");
    m_rbProcessDither = MakeRadio(window, tr("&Dithering"), "processDither");
    m_rbProcessDiffusion = MakeRadio(window, tr("&Error Diffusion"), "processDiffusion");
    m_rbProcessAuto = MakeRadio(window, tr("Auto (pe&r picture)"), "processAuto");
    // Each option says what it suits, so that a mixed batch can be chosen for.
    m_rbProcessNone->setToolTip(QString::fromUtf8(kHalftoneNoneAdvice));
    m_rbProcessDither->setToolTip(QString::fromUtf8(kHalftoneOrderedAdvice));
    m_rbProcessDiffusion->setToolTip(QString::fromUtf8(kHalftoneDiffusionAdvice));
    m_rbProcessAuto->setToolTip(QString::fromUtf8(kHalftoneAutoAdvice));
    // Tooltips per row, in the same index order.
    m_cbGrayScale->setItemData(0, QString::fromUtf8(kDepthBlackWhiteAdvice), Qt::ToolTipRole);
    m_cbGrayScale->setItemData(1, QString::fromUtf8(kDepthGray4Advice), Qt::ToolTipRole);
    m_cbGrayScale->setItemData(2, QString::fromUtf8(kDepthGray16Advice), Qt::ToolTipRole);
    m_groupProcess = new QButtonGroup(this);
    // Button ids are the Halftone values, so checkedId converts straight back in Into.
    m_groupProcess->addButton(m_rbProcessNone, static_cast<int>(Halftone::kNone));
    m_groupProcess->addButton(m_rbProcessDither, static_cast<int>(Halftone::kOrdered));
    m_groupProcess->addButton(m_rbProcessDiffusion, static_cast<int>(Halftone::kErrorDiffusion));
    m_groupProcess->addButton(m_rbProcessAuto, static_cast<int>(Halftone::kAuto));
    m_editGamma = MakeEdit(&window, "gamma");
    // About ten digits wide.
    m_editGamma->setMaximumWidth(window.fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
    m_cbCompress = MakeList(&window, "compress", {"None", "RLE(Better)", "LZ77(Best)"});
    m_cbCompress->setToolTip(QString::fromUtf8(kCompressionAdvice));
    m_labelTitleLacks = new QLabel(&window);
    m_labelTitleLacks->setObjectName(QStringLiteral("titleLacks"));
    m_labelTitleLacks->setWordWrap(true);
    // Hidden until ShowTitleLacks finds something to show.
    m_labelTitleLacks->hide();
    m_labelTitleName = new QLabel(&window);
    m_labelTitleName->setObjectName(QStringLiteral("titleName"));
    m_labelTitleName->setWordWrap(true);
    m_labelTitleName->hide();
    // In SizeChoice order.
    m_cbSize = MakeList(&window, "size", {"Original size", "Fit 160 x 160", "Fit 320 x 320"});
    // A screen reader names a list by what it is for, not by the value it holds.
    m_cbGrayScale->setAccessibleName(tr("Grayscale"));
    m_cbCompress->setAccessibleName(tr("Compression"));
    m_cbSize->setAccessibleName(tr("Size"));

    // activated fires on the person's choice, not on a change of row made by code.
    connect(m_cbGrayScale, &QComboBox::activated, this, &COptionsForm::optionsChanged);
    connect(m_groupProcess, &QButtonGroup::buttonClicked, this, &COptionsForm::optionsChanged);
    connect(m_editGamma, &QLineEdit::editingFinished, this, &COptionsForm::optionsChanged);
    connect(m_cbSize, &QComboBox::activated, this, [this] {
        // m_fitSize keeps the last fit size across a choice of Original; Into saves it and
        // FitChosenPicture passes it on.
        if (ChosenSize() != SizeChoice::kOriginal)
            m_fitSize = ChosenSize();
        emit sizeChanged();
    });
    // A gamma the conversion would refuse is marked while it is typed, not only when used.
    connect(m_editGamma, &QLineEdit::textChanged, this, &COptionsForm::MarkGamma);
    // Run once so the box starts marked for its present text.
    MarkGamma();
    // A long title put in from outside lifted the typing limit; once the text is short
    // enough again, typing stops at the limit again.
    connect(m_editTitle, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.size() <= kMaxTitleChars)
            m_editTitle->setMaxLength(kMaxTitleChars);
        ShowTitleLacks(text);
    });
    ShowTitleLacks(m_editTitle->text());
    for (QAbstractButton* button : m_groupProcess->buttons())
        connect(button, &QAbstractButton::toggled, this, &COptionsForm::FollowHalftoneTabStop);
    // Sets the first tab stop before any button is checked.
    FollowHalftoneTabStop();
}

void COptionsForm::Show(const DialogSettings& settings)
{
    // Kept as the fallback Into uses while the gamma text is refused.
    m_fStoredGamma = settings.gamma;
    m_fitSize = settings.fitSize;
    SelectRow(m_cbCompress, static_cast<int>(settings.compression));
    m_editGamma->setText(FormatGamma(settings.gamma));
    // A halftoning outside the group leaves every button clear, which an exclusive group
    // allows only while it is not.
    m_groupProcess->setExclusive(false);
    // Each setChecked that changes a state emits toggled, so FollowHalftoneTabStop moves the tab
    // stop along.
    for (QAbstractButton* button : m_groupProcess->buttons())
        button->setChecked(m_groupProcess->id(button) == static_cast<int>(settings.halftone));
    m_groupProcess->setExclusive(true);
    SelectRow(m_cbGrayScale, static_cast<int>(settings.depth));
    SelectRow(m_cbSize, static_cast<int>(settings.size));
}

void COptionsForm::Into(DialogSettings& settings) const
{
    settings.compression = static_cast<Compression>(m_cbCompress->currentIndex());
    // A refused text, such as "abc", keeps the gamma last shown instead of failing.
    settings.gamma = ParseGammaText(m_editGamma->text()).value_or(m_fStoredGamma);
    settings.halftone = static_cast<Halftone>(m_groupProcess->checkedId());
    settings.depth = static_cast<Depth>(m_cbGrayScale->currentIndex());
    settings.size = static_cast<SizeChoice>(m_cbSize->currentIndex());
    settings.fitSize = m_fitSize;
}

ConvertOptions COptionsForm::Options() const
{
    DialogSettings form;
    Into(form);
    ConvertOptions options;
    options.depth = form.depth;
    options.halftone = form.halftone;
    options.compression = form.compression;
    options.gamma = form.gamma;
    // The fit box comes from the size list directly, with an unknown row taken as Original.
    options.fit = ChosenBox();
    return options;
}

bool COptionsForm::CheckFields(bool title)
{
    // Gamma is checked first, so only one refusal is told at a time.
    if (!GammaAccepted()) {
        RefuseField(m_editGamma, tr("Gamma"), GammaRefusalText());
        return false;
    }
    // Characters, not UTF-16 units: each one is one stored byte of the title.
    if (title && m_editTitle->text().toUcs4().size() > kMaxTitleChars) {
        RefuseField(m_editTitle, tr("Title"), tr("Please enter no more than %1 characters.").arg(kMaxTitleChars));
        return false;
    }
    return true;
}

bool COptionsForm::CheckTitleGiven()
{
    if (!IsBlankTitle(m_editTitle->text().toUtf8().toStdString()))
        return true;
    RefuseField(m_editTitle, tr("Title"), QString::fromUtf8(kEnterTitleText));
    return false;
}

bool COptionsForm::GammaAccepted() const
{
    return ParseGammaText(m_editGamma->text()).has_value();
}

QString COptionsForm::Title() const
{
    return m_editTitle->text();
}

void COptionsForm::SetTitle(const QString& title)
{
    SetTextUncut(m_editTitle, title, kMaxTitleChars);
}

void COptionsForm::ShowForBatch(bool batch)
{
    // In a batch the title box is disabled; its text is left as it was.
    m_editTitle->setEnabled(!batch);
    m_editTitle->setToolTip(batch ? tr("In a batch each picture takes its own file name as its title.")
                                  : QString::fromUtf8(kDatabaseNameTipText));
}

SizeChoice COptionsForm::ChosenSize() const
{
    return static_cast<SizeChoice>(m_cbSize->currentIndex());
}

FitBox COptionsForm::ChosenBox() const
{
    // An index with no SizeChoice, such as -1 for an empty list, falls back to the original size.
    return BoxOf(SizeChoiceFromInt(m_cbSize->currentIndex()).value_or(SizeChoice::kOriginal));
}

QString COptionsForm::FitChosenPicture(int width, int height)
{
    const SizeChoice current = ChosenSize();
    const SizeChoice size =
        SizeForChosenPicture(width, height, current, m_fitSize, static_cast<Depth>(m_cbGrayScale->currentIndex()));
    // The empty text means no notice: the picture keeps the chosen size.
    if (size == current)
        return {};
    m_fitSize = size;
    // The row changes without the person choosing it, so sizeChanged is not emitted here.
    SelectRow(m_cbSize, static_cast<int>(size));
    return QString::fromStdString(FittedNoticeText(size));
}

QList<QRadioButton*> COptionsForm::HalftoneButtons() const
{
    return {m_rbProcessNone, m_rbProcessDither, m_rbProcessDiffusion, m_rbProcessAuto};
}

void COptionsForm::RefuseField(QLineEdit* field, const QString& caption, const QString& message)
{
    // The box belongs to the field's window; afterwards the field gets focus with its text
    // selected, so typing replaces it.
    m_ask.Tell(field->window(), {message, caption, MessageIcon::kWarning, {}});
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

void COptionsForm::MarkGamma()
{
    const bool refused = !GammaAccepted();
    // The state is also kept as the dynamic property "refused", beside the red border and the
    // tooltip.
    m_editGamma->setProperty("refused", refused);
    m_editGamma->setStyleSheet(refused ? QStringLiteral("QLineEdit { border: 2px solid red; }") : QString());
    m_editGamma->setToolTip(refused ? GammaRefusalText()
                                    : tr("The gamma, from %1.").arg(QString::fromStdString(GammaRangeText())));
}

void COptionsForm::ShowTitleLacks(const QString& title)
{
    const std::string utf8 = title.toUtf8().toStdString();
    QStringList lacking;
    // Each character CharactersWindows1252Lacks returns comes back as its own UTF-8 string and is
    // listed, space-separated, after the notice text.
    for (const std::string& character : CharactersWindows1252Lacks(utf8))
        lacking.append(QString::fromUtf8(character.c_str()));
    m_labelTitleLacks->setText(lacking.isEmpty() ? QString()
                                                 : QString::fromUtf8(kTitleLacksText) + lacking.join(QLatin1Char(' ')));
    m_labelTitleLacks->setVisible(!lacking.isEmpty());
    // The handheld knows a database by its name, which a long title only begins.
    const bool cut = TitleChars(utf8) > kMaxDatabaseNameChars;
    m_labelTitleName->setText(cut ? tr("Database name: \"%1\" (%2)")
                                        .arg(QString::fromStdString(DatabaseNameOf(utf8)),
                                             QString::fromUtf8(kDatabaseNameRuleText))
                                  : QString());
    m_labelTitleName->setVisible(cut);
}

void COptionsForm::FollowHalftoneTabStop()
{
    const QList<QAbstractButton*> buttons = m_groupProcess->buttons();
    const bool anyChecked = m_groupProcess->checkedButton() != nullptr;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // With a checked button, it alone is the Tab stop; with none, the first button is, so Tab
        // still reaches the group while the rest take focus only by click.
        const bool stop = anyChecked ? buttons[i]->isChecked() : i == 0;
        buttons[i]->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}
