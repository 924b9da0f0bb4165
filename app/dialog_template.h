#pragma once

#include <map>
#include <span>

class QDialog;
class QFont;
class QRect;
class QSize;
class QWidget;

// Control ids of dialog 102, the main dialog.
constexpr int kIdcStatic = -1;
constexpr int kIdcInputFile = 1000;
constexpr int kIdcBrowseInput = 1001;
constexpr int kIdcOutputFile = 1002;
constexpr int kIdcBrowseOutput = 1003;
constexpr int kIdcTitle = 1004;
constexpr int kIdcProcessNone = 1005;
constexpr int kIdcProcessDither = 1006;
constexpr int kIdcProcessDiffusion = 1007;
constexpr int kIdcPreviewPane = 1008;
constexpr int kIdcGamma = 1009;
constexpr int kIdcCompress = 1010;
constexpr int kIdcInstall = 1012;
constexpr int kIdcUser = 1013;
constexpr int kIdcConvert = 1014;
constexpr int kIdcGrayScale = 1015;
constexpr int kIdcPreview = 1016;
// Controls of our own, in space the template leaves free under the pane.
constexpr int kIdcSize = 1017;         // "Size:" list: original size or a fit box
constexpr int kIdcPictureSize = 1018;  // the chosen picture's size, "4000 x 3000"

enum class ControlKind {
    kLabel,
    kEdit,
    kPushButton,
    kDefaultPushButton,
    kDropDownList,
    kAutoRadioButton,
    kAutoCheckBox,
    kGroupBox,
    kCustom,  // `text` names the window class (see window_class.h)
};

// Style bits of a control.
constexpr unsigned kStyleTabStop = 1u << 0;
constexpr unsigned kStyleGroup = 1u << 1;  // starts a group (of radio buttons)
constexpr unsigned kStyleReadOnly = 1u << 2;
constexpr unsigned kStyleBorder = 1u << 3;
constexpr unsigned kStyleAutoHScroll = 1u << 4;
constexpr unsigned kStyleVScroll = 1u << 5;
constexpr unsigned kStyleSort = 1u << 6;
constexpr unsigned kStyleClipSiblings = 1u << 7;
constexpr unsigned kStyleClipChildren = 1u << 8;

// One control; position and size are in dialog units.
struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;
    std::span<const char* const> items;  // list items appended in this order
    int x, y, cx, cy;
    unsigned style;
};

// A dialog: caption, client size in dialog units, and its controls in template order,
// which is also the tab order and (first on top) the stacking order.
struct DialogTemplate {
    int id;
    const char* caption;
    int cx, cy;
    std::span<const ControlTemplate> controls;
};

// Dialog 102: the main dialog.
[[nodiscard]] const DialogTemplate& ConvertDialogTemplate();

// Dialog units for a font: one horizontal unit is a quarter of the font's average
// character width, one vertical unit an eighth of its character height.
struct DialogUnits {
    int baseX = 0;
    int baseY = 0;
    [[nodiscard]] int ToPixelsX(int units) const;
    [[nodiscard]] int ToPixelsY(int units) const;
    [[nodiscard]] QRect ToPixels(int x, int y, int cx, int cy) const;
};
[[nodiscard]] DialogUnits DialogUnitsOf(const QFont& font);

// Creates the controls of `dialogTemplate` as children of `dialog`, laid out in the units
// of the dialog's font, with the caption, a fixed client size and the template's tab and
// stacking order. `items` receives every control that has an id. A custom control whose
// window class is not registered cannot be made: the answer is then 0 and the other
// controls are there; 1 when every control was made.
[[nodiscard]] int BuildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate,
                              std::map<int, QWidget*>& items);
