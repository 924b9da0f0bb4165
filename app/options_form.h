#pragma once

#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include "app/dialog_settings.h"
#include "convert/convert_options.h"

class IAsk;
class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QWidget;

// The conversion options as a person sets them: Title (with the lines under it), Grayscale,
// Enhancement, Gamma, Compression and Size. The controls are children of the window handed
// in, which lays them out; the form keeps what they mean. The checks run in the order of the
// form, and the first refused field gets the focus.
class COptionsForm : public QObject {
    Q_OBJECT

public:
    // Makes the controls as children of `window`; messages go to `ask`, which outlives the form.
    COptionsForm(QWidget& window, IAsk& ask);

    // The stored options into the controls, once. A list row outside its list selects nothing.
    void Show(const DialogSettings& settings);
    // What the controls show into `settings`; a gamma the conversion refuses keeps the one shown
    // from the settings.
    void Into(DialogSettings& settings) const;
    // The conversion options the controls hold, without the title. A list left without a
    // selection gives a value outside its enum, which the conversion refuses rather than guesses.
    [[nodiscard]] ConvertOptions Options() const;

    // The checks a command makes before it uses the fields: the gamma, then (with `title`) the
    // title's length. The first refused value's message is shown and its field takes the focus.
    // true when all pass.
    bool CheckFields(bool title);
    // The title gives the database a name: false (with the message, and the focus in the
    // field) when it is blank.
    bool CheckTitleGiven();
    // The gamma's text is one the conversion takes.
    [[nodiscard]] bool GammaAccepted() const;

    [[nodiscard]] QString Title() const;
    // Puts `title` in whole: a long file name makes a longer title, refused when used rather
    // than cut silently.
    void SetTitle(const QString& title);
    // A batch's pictures take their own titles: the box then only shows one of them.
    void ShowForBatch(bool batch);

    [[nodiscard]] SizeChoice ChosenSize() const;
    // The fit size last chosen, which a picture too large at its own size takes.
    [[nodiscard]] SizeChoice LastFitSize() const { return m_fitSize; }
    // The size list's box; 0 x 0 at "Original size" (and without a selection).
    [[nodiscard]] FitBox ChosenBox() const;
    // A picture of `width` x `height` (0 unknown) too large for the record at the chosen
    // size switches to the last fit size, so that a photo converts on the first try: the
    // notice to show, or "" when the size stays.
    QString FitChosenPicture(int width, int height);

    // The controls, for the window's layout and tab order.
    [[nodiscard]] QLineEdit* TitleEdit() const { return m_editTitle; }
    [[nodiscard]] QLabel* TitleLacksLabel() const { return m_labelTitleLacks; }
    [[nodiscard]] QLabel* TitleNameLabel() const { return m_labelTitleName; }
    [[nodiscard]] QComboBox* GrayScaleList() const { return m_cbGrayScale; }
    [[nodiscard]] QList<QRadioButton*> HalftoneButtons() const;
    [[nodiscard]] QLineEdit* GammaEdit() const { return m_editGamma; }
    [[nodiscard]] QComboBox* CompressList() const { return m_cbCompress; }
    [[nodiscard]] QComboBox* SizeList() const { return m_cbSize; }

signals:
    // The depth, the halftoning or the gamma changed (as a person changes them).
    void optionsChanged();
    // The size list's choice changed (as a person changes it); a fit size chosen is the
    // last fit size from then on.
    void sizeChanged();

private:
    // The refusal: the message in a box titled `caption` (the field's name), then the focus
    // (and the text selected) in `field`.
    void RefuseField(QLineEdit* field, const QString& caption, const QString& message);
    // Marks the gamma box (a red frame, the range in its tooltip, property "refused") while
    // its text is one the conversion refuses.
    void MarkGamma();
    // The lines under the Title box: the characters the handheld's character set lacks
    // (stored as '?'), and the database name a long title only begins; each hidden when
    // there is nothing to say.
    void ShowTitleLacks(const QString& title);
    // Tab into the halftoning group lands on the checked button (the first when none is).
    void FollowHalftoneTabStop();

    IAsk& m_ask;
    QLineEdit* m_editTitle = nullptr;  // children of the window: Qt owns them
    QLabel* m_labelTitleLacks = nullptr;
    QLabel* m_labelTitleName = nullptr;  // the database name, under a title longer than it
    QComboBox* m_cbGrayScale = nullptr;
    QButtonGroup* m_groupProcess = nullptr;  // ids are the Halftone values
    QRadioButton* m_rbProcessNone = nullptr;
    QRadioButton* m_rbProcessDither = nullptr;
    QRadioButton* m_rbProcessDiffusion = nullptr;
    QRadioButton* m_rbProcessAuto = nullptr;  // per picture: none for a drawing, diffusion for a photo
    QLineEdit* m_editGamma = nullptr;
    QComboBox* m_cbCompress = nullptr;
    QComboBox* m_cbSize = nullptr;
    float m_fStoredGamma = ConvertOptions{}.gamma;  // what a refused gamma keeps
    SizeChoice m_fitSize = SizeChoice::kFit160;     // the fit size last used
};
