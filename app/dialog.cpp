/*
 * Carries a template dialog through its life: Create builds the controls once into the id map and
 * runs OnInitDialog, which by default loads the members into the controls through UpdateData(0);
 * when OnInitDialog answers nonzero, the first enabled control that takes focus, in template
 * order, gets the focus. UpdateData wraps one DoDataExchange run and reports whether it failed.
 * Ending the dialog through done runs DestroyWindow at most once, however often done is reached.
 */
#include "app/dialog.h"

#include <QRadioButton>

#include "app/data_exchange.h"

CDialog::CDialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(parent), dialogTemplate(dialogTemplate)
{
}

int CDialog::Create()
{
    // A second call builds nothing and answers 1, even when the first call could not make every
    // control.
    if (created)
        return 1;
    created = true;
    const int allMade = BuildDialog(*this, dialogTemplate, items);
    if (OnInitDialog()) {
        for (const ControlTemplate& control : dialogTemplate.controls) {
            QWidget* widget = GetDlgItem(control.id);
            if (widget && widget->focusPolicy() != Qt::NoFocus && widget->isEnabled()) {
                widget->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    return allMade;
}

int CDialog::DoModal()
{
    Create();
    return exec();
}

int CDialog::UpdateData(int bSaveAndValidate)
{
    CDataExchange exchange(this, bSaveAndValidate != 0);
    DoDataExchange(&exchange);
    return exchange.Failed() ? 0 : 1;
}

QWidget* CDialog::GetDlgItem(int id) const
{
    const auto found = items.find(id);
    return found == items.end() ? nullptr : found->second;
}

std::vector<QRadioButton*> CDialog::GetRadioGroup(int firstId) const
{
    std::vector<QRadioButton*> group;
    bool inGroup = false;
    // For the process buttons starting at kIdcProcessNone this collects the three radio buttons
    // and stops at kIdcGamma, an edit. A later radio button with kStyleGroup also ends the group,
    // and so does a control without a radio button behind it. An id not in the template gives an
    // empty group.
    for (const ControlTemplate& control : dialogTemplate.controls) {
        if (!inGroup) {
            inGroup = control.id == firstId;
        } else if (control.kind != ControlKind::kAutoRadioButton || (control.style & kStyleGroup)) {
            break;
        }
        if (inGroup) {
            auto* button = qobject_cast<QRadioButton*>(GetDlgItem(control.id));
            if (!button)
                break;
            group.push_back(button);
        }
    }
    return group;
}

int CDialog::DestroyWindow()
{
    return 1;
}

void CDialog::DoDataExchange(CDataExchange*)
{
}

int CDialog::OnInitDialog()
{
    (void)UpdateData(0);
    return 1;
}

void CDialog::done(int result)
{
    QDialog::done(result);
    // The flag keeps DestroyWindow to one call when done runs again.
    if (!windowDestroyed) {
        windowDestroyed = true;
        DestroyWindow();
    }
}
