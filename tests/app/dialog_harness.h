#pragma once

#include <memory>
#include <vector>

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/convert_dlg.h"
#include "app/message_box.h"

// The main dialog as a person meets it: opened and shown, its controls found by object name, and
// closed with Esc, after which deleting it saves the options. Dialog tests derive from it
// (after QObject) and reach the dialog through `dlg`.
class CDialogHarness {
protected:
    std::unique_ptr<CConvertDlg> dlg;
    QTemporaryDir store;                   // this program's own settings, never the user's
    std::vector<MessageBoxRequest> shown;  // every message box, in order

    // From initTestCase: settings go to `store`, message boxes are answered and recorded.
    void UseOwnSettingsAndRecordMessages()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(store.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, store.path());
        SetMessageBoxAnswerer([this](const MessageBoxRequest& request) { shown.push_back(request); });
    }

    // From init: a first start, with nothing stored and nothing shown yet.
    void StartClean()
    {
        QSettings("Fernhollow", "Quillmark").clear();
        shown.clear();
    }

    void Open()
    {
        dlg = std::make_unique<CConvertDlg>();
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    }

    void Close()
    {
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        QVERIFY(dlg->isHidden());
        dlg.reset();
    }

    // The control of that object name ("gamma", "convert", "previewPane"...).
    template <class Control = QWidget>
    Control* Item(const char* name) const
    {
        auto* control = dlg->findChild<Control*>(QLatin1String(name));
        if (!control)
            qFatal("control %s is missing or of another kind", name);
        return control;
    }
};
