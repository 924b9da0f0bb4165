#include "app/dialog_template.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <QCheckBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>

#include "app/window_class.h"
#include "convert/version.h"

namespace {

constexpr const char* kGrayScaleItems[] = {"Black/White", "4 Grayscale", "16 Grayscale"};
constexpr const char* kCompressItems[] = {"None", "RLE(Better)", "LZ77(Best)"};
// In SizeChoice order.
constexpr const char* kSizeItems[] = {"Original size", "Fit 160 x 160", "Fit 320 x 320"};

constexpr unsigned kEditStyle = kStyleBorder | kStyleAutoHScroll | kStyleTabStop;
constexpr unsigned kListStyle = kStyleVScroll | kStyleTabStop;

using enum ControlKind;

constexpr std::array<ControlTemplate, 28> kConvertControls = {{
    {kIdcStatic, kLabel, "Input File:", {}, 7, 10, 32, 8, 0},
    {kIdcInputFile, kEdit, "", {}, 50, 7, 141, 14, kStyleReadOnly | kEditStyle},
    {kIdcBrowseInput, kPushButton, "Browse...", {}, 196, 7, 50, 14, kStyleTabStop},
    {kIdcStatic, kLabel, "Output File:", {}, 7, 29, 37, 8, 0},
    {kIdcOutputFile, kEdit, "", {}, 50, 26, 141, 14, kStyleReadOnly | kEditStyle},
    {kIdcBrowseOutput, kPushButton, "Browse...", {}, 196, 26, 50, 14, kStyleTabStop},
    {kIdcTitle, kEdit, "", {}, 50, 47, 141, 14, kEditStyle},
    {kIdcGrayScale, kDropDownList, "", kGrayScaleItems, 59, 68, 66, 74, kListStyle},
    {kIdcProcessNone, kAutoRadioButton, "None", {}, 17, 99, 33, 10, kStyleGroup | kStyleTabStop},
    {kIdcProcessDither, kAutoRadioButton, "Dithering", {}, 63, 99, 44, 10, 0},
    {kIdcProcessDiffusion, kAutoRadioButton, "Error Diffusion", {}, 119, 99, 60, 10, 0},
    {kIdcGamma, kEdit, "", {}, 60, 121, 52, 14, kEditStyle},
    {kIdcCompress, kDropDownList, "", kCompressItems, 59, 145, 66, 74, kListStyle},
    {kIdcInstall, kAutoCheckBox, "Auto Install", {}, 14, 172, 51, 11, kStyleTabStop},
    {kIdcUser, kDropDownList, "", {}, 93, 171, 88, 68, kStyleSort | kListStyle},
    {kIdcConvert, kDefaultPushButton, "&Convert", {}, 246, 177, 50, 14, kStyleTabStop},
    {kIdcStatic, kLabel, "Title:", {}, 7, 50, 16, 8, 0},
    {kIdcStatic, kGroupBox, "Enhancement", {}, 7, 84, 184, 31, 0},
    {kIdcPreviewPane, kCustom, "PreviewWnd", {}, 196, 45, 100, 100,
     kStyleBorder | kStyleTabStop | kStyleClipSiblings | kStyleClipChildren},
    {kIdcStatic, kLabel, "Gamma:", {}, 7, 124, 27, 8, 0},
    {kIdcStatic, kLabel, "Compression:", {}, 7, 147, 43, 8, 0},
    {kIdcStatic, kLabel, "User:", {}, 69, 174, 18, 8, 0},
    {kIdcStatic, kGroupBox, "HotSync", {}, 7, 160, 184, 31, 0},
    {kIdcStatic, kLabel, "Grayscale:", {}, 7, 70, 34, 8, 0},
    {kIdcPreview, kPushButton, "&Preview", {}, 140, 145, 50, 14, kStyleTabStop},
    {kIdcPictureSize, kLabel, "", {}, 196, 148, 100, 8, 0},
    {kIdcStatic, kLabel, "Size:", {}, 196, 162, 18, 8, 0},
    {kIdcSize, kDropDownList, "", kSizeItems, 216, 159, 80, 50, kListStyle},
}};

constexpr DialogTemplate kConvertDialog = {102, "Quillmark " QM_VERSION_TEXT, 303, 198, kConvertControls};

// number x numerator / denominator, rounded half away from zero, without overflow.
int MulDiv(int number, int numerator, int denominator)
{
    const std::int64_t product = std::int64_t{number} * numerator;
    const std::int64_t half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                          : (product - half) / denominator);
}

QWidget* MakeCustomControl(QDialog& dialog, const ControlTemplate& control)
{
    const WindowFactory factory = FindWindowClass(control.text);
    if (!factory)
        return nullptr;
    QWidget* widget = factory(&dialog);
    if (!widget)
        return nullptr;
    if (auto* frame = qobject_cast<QFrame*>(widget)) {
        frame->setFrameStyle((control.style & kStyleBorder) ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
        frame->setLineWidth(1);
    }
    widget->setFocusPolicy((control.style & kStyleTabStop) ? Qt::TabFocus : Qt::NoFocus);
    return widget;
}

QWidget* MakeControl(QDialog& dialog, const ControlTemplate& control)
{
    const QString text = QString::fromLatin1(control.text);
    switch (control.kind) {
    case kLabel: {
        auto* label = new QLabel(text, &dialog);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case kEdit: {
        auto* edit = new QLineEdit(&dialog);
        edit->setReadOnly((control.style & kStyleReadOnly) != 0);
        edit->setFrame((control.style & kStyleBorder) != 0);
        return edit;
    }
    case kPushButton:
    case kDefaultPushButton: {
        auto* button = new QPushButton(text, &dialog);
        button->setAutoDefault(true);
        button->setDefault(control.kind == kDefaultPushButton);
        return button;
    }
    case kDropDownList: {
        // Items go in by position, never sorted: a list's index is the value it stands for.
        auto* list = new QComboBox(&dialog);
        for (const char* item : control.items)
            list->addItem(QString::fromLatin1(item));
        list->setCurrentIndex(-1);
        return list;
    }
    case kAutoRadioButton:
        return new QRadioButton(text, &dialog);
    case kAutoCheckBox:
        return new QCheckBox(text, &dialog);
    case kGroupBox:
        return new QGroupBox(text, &dialog);
    case kCustom:
        return MakeCustomControl(dialog, control);
    }
    return nullptr;
}

QRect PlaceControl(const QWidget& widget, const ControlTemplate& control, const DialogUnits& units)
{
    QRect place = units.ToPixels(control.x, control.y, control.cx, control.cy);
    switch (control.kind) {
    case kDropDownList:
        // The template's height includes the dropped-down list; the closed box is as
        // tall as its font needs.
        place.setHeight(widget.sizeHint().height());
        break;
    case kLabel:
    case kAutoRadioButton:
    case kAutoCheckBox:
        // Another font's text or check mark may need a little more room than the template
        // gives; a cut-off caption would be worse than a longer box.
        place.setWidth(std::max(place.width(), widget.sizeHint().width()));
        break;
    default:
        break;
    }
    return place;
}

}  // namespace

const DialogTemplate& ConvertDialogTemplate()
{
    return kConvertDialog;
}

int DialogUnits::ToPixelsX(int units) const
{
    return MulDiv(units, baseX, 4);
}

int DialogUnits::ToPixelsY(int units) const
{
    return MulDiv(units, baseY, 8);
}

QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) const
{
    return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(cx), ToPixelsY(cy));
}

DialogUnits DialogUnitsOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    // The average width of the 52 letters, rounded to whole pixels.
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogUnits units;
    units.baseX = std::max(1, (letters / 26 + 1) / 2);
    units.baseY = std::max(1, metrics.height());
    return units;
}

int BuildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate, std::map<int, QWidget*>& items)
{
    dialog.setWindowTitle(QString::fromLatin1(dialogTemplate.caption));
    // A fixed frame with caption, system menu and close box; no minimise or maximise box.
    // A top-level window rather than a dialog window, which would be kept off the taskbar
    // as a transient of the application.
    dialog.setWindowFlags((dialog.parentWidget() ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    const DialogUnits units = DialogUnitsOf(dialog.font());
    int allMade = 1;
    std::vector<QWidget*> made;
    QWidget* previousTabStop = nullptr;
    QButtonGroup* radioGroup = nullptr;
    for (const ControlTemplate& control : dialogTemplate.controls) {
        QWidget* widget = MakeControl(dialog, control);
        if (!widget) {
            allMade = 0;
            continue;
        }
        // Radio buttons exclude each other within their group, from a button that starts
        // one to the next control that is not a radio button or starts another group.
        if (control.kind == kAutoRadioButton) {
            if (!radioGroup || (control.style & kStyleGroup))
                radioGroup = new QButtonGroup(&dialog);
            auto* button = static_cast<QRadioButton*>(widget);
            button->setAutoExclusive(false);
            radioGroup->addButton(button);
        } else {
            radioGroup = nullptr;
        }
        widget->setGeometry(PlaceControl(*widget, control, units));
        if (control.id != kIdcStatic) {
            widget->setObjectName(QStringLiteral("control%1").arg(control.id));
            items[control.id] = widget;
        }
        made.push_back(widget);
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previousTabStop)
                QWidget::setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        }
    }
    // The first control of the template lies on top, so the group boxes stay under the
    // buttons inside them and never take their clicks.
    for (auto widget = made.rbegin(); widget != made.rend(); ++widget)
        (*widget)->raise();
    dialog.setFixedSize(units.ToPixelsX(dialogTemplate.cx), units.ToPixelsY(dialogTemplate.cy));
    return allMade;
}
