#pragma once

#include <map>
#include <vector>

#include <QDialog>

#include "app/dialog_template.h"

class CDataExchange;
class QRadioButton;

// A dialog made from a template, with controls found by id and bound to members through
// DoDataExchange. The window's life: Create (or DoModal) makes the controls and runs
// OnInitDialog; ending the dialog runs DestroyWindow once.
class CDialog : public QDialog {
    Q_OBJECT

public:
    CDialog(const DialogTemplate& dialogTemplate, QWidget* parent);

    // Makes the controls and runs OnInitDialog, once. 1 when every control was made.
    int Create();
    // Create, then runs the dialog modally; the code the dialog was ended with.
    int DoModal();
    // Exchanges every member with its control: into the members (bSaveAndValidate 1, with
    // validation) or into the controls (0). 1 when all went through; 0 when a validation
    // stopped it, after its message, with the focus in that control.
    int UpdateData(int bSaveAndValidate = 1);
    // The control with `id`, or null.
    [[nodiscard]] QWidget* GetDlgItem(int id) const;
    // The radio buttons of the group that starts with control `firstId`, in template order.
    [[nodiscard]] std::vector<QRadioButton*> GetRadioGroup(int firstId) const;
    // Runs when the window goes away, before the object does. 1.
    virtual int DestroyWindow();

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // The controls are there; transfers the members into them. 1 lets the first tab stop
    // take the focus.
    virtual int OnInitDialog();
    void done(int result) override;

private:
    const DialogTemplate& dialogTemplate;
    std::map<int, QWidget*> items;
    bool created = false;
    bool windowDestroyed = false;
};
