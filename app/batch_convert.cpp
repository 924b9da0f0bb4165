/*
 * Turns the paths a person chose or dropped into the batch's pictures and its refusals, and sums
 * the sizes of files. A path that is no folder is kept or refused by its extension alone. A folder
 * adds the files directly inside it, sorted by name without regard to case, and each is judged the
 * same way. A file named twice, on its own and through its folder, is kept once because it is
 * matched by its absolute path.
 */
#include "app/batch_convert.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "convert/conversion.h"
#include "convert/extension.h"

namespace {

std::string NativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString FailureLine(const Failure& failure)
{
    return QString::fromLocal8Bit(FailureText(failure).c_str()).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// Only the extension is looked at and the file is never opened; a negative type means no reader
// takes it.
bool Loads(const QString& path)
{
    return TypeFromExtension(FindExtension(NativePath(path))) >= 0;
}

}  // namespace

BatchInputs ExpandBatchInputs(const QStringList& paths)
{
    BatchInputs inputs;
    QSet<QString> seen;
    const auto take = [&inputs, &seen](const QString& path) {
        const QString native = QDir::toNativeSeparators(path);
        // The check uses the absolute path, while the list keeps the path as given with native
        // separators.
        if (!seen.contains(QFileInfo(native).absoluteFilePath())) {
            seen.insert(QFileInfo(native).absoluteFilePath());
            inputs.pictures.append(native);
        }
    };
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isDir()) {
            if (Loads(path))
                take(path);
            else
                inputs.refused.append(QDir::toNativeSeparators(path) + QStringLiteral(": ") +
                                      FailureLine(Failure{Refusal::kUnknownType, {}}));
            continue;
        }
        const QFileInfoList entries =
            QDir(path).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& entry : entries) {
            if (Loads(entry.filePath()))
                take(entry.filePath());
            else
                inputs.refused.append(QDir::toNativeSeparators(entry.filePath()) + QStringLiteral(": ") +
                                      FailureLine(Failure{Refusal::kUnknownType, {}}));
        }
    }
    return inputs;
}

qint64 TotalFileBytes(const QStringList& paths)
{
    qint64 total = 0;
    for (const QString& path : paths)
        total += QFileInfo(path).size();
    return total;
}
