#pragma once

#include <memory>

#include <QTest>

#include "app/convert_dlg.h"

// The main dialog as a person meets it: opened and shown, its controls found by id, and
// closed with Esc, after which deleting it saves the options. Dialog tests derive from it
// (after QObject) and reach the dialog through `dlg`.
class CDialogHarness {
protected:
    std::unique_ptr<CConvertDlg> dlg;

    void Open()
    {
        dlg = std::make_unique<CConvertDlg>();
        QCOMPARE(dlg->Create(), 1);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    }

    void Close()
    {
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        QVERIFY(dlg->isHidden());
        dlg.reset();
    }

    template <class Control>
    Control* Item(int id) const
    {
        auto* control = qobject_cast<Control*>(dlg->GetDlgItem(id));
        if (!control)
            qFatal("control %d is missing or of another kind", id);
        return control;
    }
};
