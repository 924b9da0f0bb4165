#pragma once

#include <optional>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QStringList>

#include "app/convert_dlg.h"

// Chooses `paths` as the program's file arguments do and waits until the choice is settled
// and the dialog idle; true when it was chosen.
inline bool ChooseAndWait(CConvertDlg& dialog, const QStringList& paths)
{
    std::optional<bool> chosen;
    const QMetaObject::Connection settled =
        QObject::connect(&dialog, &CConvertDlg::inputChoiceSettled, [&chosen](bool ok) { chosen = ok; });
    dialog.ChooseInputFiles(paths);
    while (!chosen || dialog.IsBusy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(settled);
    return *chosen;
}
