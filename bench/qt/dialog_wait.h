#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include "app/convert_dlg.h"
#include "support/fixtures/photo_writers.h"

// The path the environment variable `name` gives, or else what the benchmark times by
// default, written into `scratch` by the test fixtures' photo writer: one 4000 x 3000
// quality-90 JPEG (its path) when `count` is 1, else a folder of `count` of them. Empty
// when they could not be written.
inline QString BenchInput(const char* name, const QTemporaryDir& scratch, int count)
{
    if (const char* given = std::getenv(name))
        return QString::fromLocal8Bit(given);
    if (!scratch.isValid())
        return {};
    for (int i = 1; i <= count; ++i) {
        const std::string path = scratch.filePath(QStringLiteral("photo-%1.jpg").arg(i)).toStdString();
        if (WritePhotoJpeg(path, 4000, 3000) <= 0)
            return {};
    }
    return count == 1 ? scratch.filePath(QStringLiteral("photo-1.jpg")) : scratch.path();
}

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
