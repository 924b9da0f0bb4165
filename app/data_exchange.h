#pragma once

#include <cstdint>

#include <QString>

class CDialog;
class QComboBox;
class QWidget;

// One run of a dialog's DoDataExchange. Saving (controls into members) validates; the
// first failure shows its message, puts the focus into the control concerned and turns
// every later exchange of this run into nothing, so members exchanged before it keep
// their new values and the later ones their old values.
class CDataExchange {
public:
    CDataExchange(CDialog* pDlgWnd, bool bSaveAndValidate);

    // The control with `id`, remembered as the one a following validation concerns; null
    // (and nothing exchanged) once the run has failed or when there is no such control.
    QWidget* PrepareCtrl(int id);
    // Shows `message`, moves the focus to the last prepared control and stops the run.
    void Fail(const QString& message);
    [[nodiscard]] bool Failed() const { return m_bFailed; }
    // The control prepared last, or null.
    [[nodiscard]] QWidget* LastControl() const { return m_pLastControl; }

    CDialog* const m_pDlgWnd;
    const bool m_bSaveAndValidate;

private:
    QWidget* m_pLastControl = nullptr;
    bool m_bFailed = false;
};

// Binds the drop-down list `id` to `control` on the first exchange.
void DDX_Control(CDataExchange* pDX, int id, QComboBox*& control);
// Check box state, 0 or 1.
void DDX_Check(CDataExchange* pDX, int id, std::int32_t& value);
// Index of the selected list item, -1 when none; an index outside the list selects none.
void DDX_CBIndex(CDataExchange* pDX, int id, std::int32_t& value);
void DDX_Text(CDataExchange* pDX, int id, QString& value);
// A number in the "C" notation ("1.2"); text that is not a number fails.
void DDX_Text(CDataExchange* pDX, int id, float& value);
// Index of the checked button of the radio group starting at `id`, -1 when none.
void DDX_Radio(CDataExchange* pDX, int id, std::int32_t& value);
// Saving: `value` outside [minimum, maximum] (or not a number at all) fails.
void DDV_MinMaxFloat(CDataExchange* pDX, float value, float minimum, float maximum);
// Saving: a text longer than `count` characters fails. Loading: typing stops at `count`.
void DDV_MaxChars(CDataExchange* pDX, const QString& value, int count);
