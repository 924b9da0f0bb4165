/*
 * Moves values between a dialog's controls and variables, in the direction set at construction:
 * loading writes values into controls, saving reads them back and validates them. Each DDX_
 * function finds its control through PrepareCtrl, which remembers it as the last control and
 * returns null once a check has failed, so every later exchange does nothing. Fail shows a single
 * warning and puts the focus on the last control. A DDV_ check therefore belongs right after the
 * DDX_ call for its control.
 */
#include "app/data_exchange.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>

#include "app/dialog.h"
#include "app/message_box.h"

namespace {

// Six significant digits: 1.2 shows as "1.2", not as the float's 1.20000005.
QString FormatFloat(float value)
{
    return QLocale::c().toString(static_cast<double>(value), 'g', 6);
}

bool ParseFloat(const QString& text, float& value)
{
    bool ok = false;
    // The C locale makes a dot the decimal point whatever the system's locale is.
    const double number = QLocale::c().toDouble(text.trimmed(), &ok);
    // A value beyond float's range, such as "1e40", is refused here rather than turning into
    // infinity in the cast below.
    if (!ok || std::fabs(number) > std::numeric_limits<float>::max())
        return false;
    value = static_cast<float>(number);
    return true;
}

}  // namespace

CDataExchange::CDataExchange(CDialog* pDlgWnd, bool bSaveAndValidate)
    : m_pDlgWnd(pDlgWnd), m_bSaveAndValidate(bSaveAndValidate)
{
}

QWidget* CDataExchange::PrepareCtrl(int id)
{
    // After the first failure, a null result makes each later DDX_ call skip its work, so the
    // failing control keeps the focus.
    if (m_bFailed)
        return nullptr;
    QWidget* control = m_pDlgWnd->GetDlgItem(id);
    if (control)
        m_pLastControl = control;
    return control;
}

void CDataExchange::Fail(const QString& message)
{
    // Only the first failure of a pass shows a message.
    if (m_bFailed)
        return;
    m_bFailed = true;
    ShowMessageBox(m_pDlgWnd, message, ApplicationCaption(), MessageIcon::kWarning);
    if (m_pLastControl) {
        m_pLastControl->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(m_pLastControl))
            edit->selectAll();
    }
}

void DDX_Control(CDataExchange* pDX, int id, QComboBox*& control)
{
    // A control is bound once; a pointer that is already set is kept.
    if (control)
        return;
    control = qobject_cast<QComboBox*>(pDX->PrepareCtrl(id));
}

void DDX_Check(CDataExchange* pDX, int id, std::int32_t& value)
{
    auto* box = qobject_cast<QCheckBox*>(pDX->PrepareCtrl(id));
    if (!box)
        return;
    if (pDX->m_bSaveAndValidate)
        value = box->isChecked() ? 1 : 0;
    else
        box->setChecked(value == 1);
}

void DDX_CBIndex(CDataExchange* pDX, int id, std::int32_t& value)
{
    auto* list = qobject_cast<QComboBox*>(pDX->PrepareCtrl(id));
    if (!list)
        return;
    if (pDX->m_bSaveAndValidate)
        value = list->currentIndex();
    else
        list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
}

void DDX_Text(CDataExchange* pDX, int id, QString& value)
{
    auto* edit = qobject_cast<QLineEdit*>(pDX->PrepareCtrl(id));
    if (!edit)
        return;
    if (pDX->m_bSaveAndValidate) {
        value = edit->text();
    } else {
        // A typing limit must not cut a longer text that is put in from outside; the
        // next validation reports it instead.
        if (value.size() > edit->maxLength())
            edit->setMaxLength(static_cast<int>(value.size()));
        edit->setText(value);
    }
}

void DDX_Text(CDataExchange* pDX, int id, float& value)
{
    auto* edit = qobject_cast<QLineEdit*>(pDX->PrepareCtrl(id));
    if (!edit)
        return;
    if (!pDX->m_bSaveAndValidate) {
        edit->setText(FormatFloat(value));
        return;
    }
    float number = 0.0f;
    if (!ParseFloat(edit->text(), number)) {
        pDX->Fail(QStringLiteral("Please enter a number."));
        return;
    }
    value = number;
}

void DDX_Radio(CDataExchange* pDX, int id, std::int32_t& value)
{
    if (!pDX->PrepareCtrl(id))
        return;
    // Saving stores the position of the checked button within the group, or -1 when none is
    // checked.
    const std::vector<QRadioButton*> group = pDX->m_pDlgWnd->GetRadioGroup(id);
    if (pDX->m_bSaveAndValidate) {
        value = -1;
        for (std::size_t index = 0; index < group.size(); ++index) {
            if (group[index]->isChecked()) {
                value = static_cast<std::int32_t>(index);
                break;
            }
        }
        return;
    }
    // A value outside the group leaves every button clear, which exclusive buttons only
    // allow while they are not.
    QButtonGroup* buttons = group.empty() ? nullptr : group.front()->group();
    const bool groupExclusive = buttons && buttons->exclusive();
    if (buttons)
        buttons->setExclusive(false);
    for (std::size_t index = 0; index < group.size(); ++index) {
        QRadioButton* button = group[index];
        const bool exclusive = button->autoExclusive();
        // The button's own auto-exclusivity is lifted as well as the group's, since either one
        // would keep a checked button from being cleared; both are put back afterwards.
        button->setAutoExclusive(false);
        button->setChecked(static_cast<std::int32_t>(index) == value);
        button->setAutoExclusive(exclusive);
    }
    if (buttons)
        buttons->setExclusive(groupExclusive);
}

void DDV_MinMaxFloat(CDataExchange* pDX, float value, float minimum, float maximum)
{
    if (pDX->Failed() || !pDX->m_bSaveAndValidate)
        return;
    // Written as a negation so that NaN, for which every comparison is false, also fails the
    // check.
    if (!(value >= minimum && value <= maximum)) {
        pDX->Fail(QStringLiteral("Please enter a number from %1 to %2.")
                      .arg(FormatFloat(minimum), FormatFloat(maximum)));
    }
}

void DDV_MaxChars(CDataExchange* pDX, const QString& value, int count)
{
    if (pDX->Failed())
        return;
    if (pDX->m_bSaveAndValidate) {
        // Characters, not UTF-16 units: each one is one stored byte of the title, however the
        // string holds it.
        if (value.toUcs4().size() > count)
            pDX->Fail(QStringLiteral("Please enter no more than %1 characters.").arg(count));
        return;
    }
    // Loading: the limit is for the box exchanged last. A longer text already there (a
    // long file name makes one) stays whole rather than being cut silently.
    if (auto* edit = qobject_cast<QLineEdit*>(pDX->LastControl()))
        edit->setMaxLength(std::max(count, static_cast<int>(edit->text().size())));
}
