#pragma once

#include <QString>
#include <QStringList>


// What a choice or a drop of several paths makes: the files to convert in order, and the
// ones refused at once. A folder stands for the pictures directly inside it (not those of its
// subfolders), sorted by name. A file whose extension names no picture this program reads,
// named or in the folder, is refused with the reason a conversion would give.
struct BatchInputs {
    QStringList pictures;  // native separators, each once
    QStringList refused;   // "path: reason", the summary's line for each
};
[[nodiscard]] BatchInputs ExpandBatchInputs(const QStringList& paths);

// Sum of the sizes of the files, in bytes; a file that cannot be read counts 0.
[[nodiscard]] qint64 TotalFileBytes(const QStringList& paths);
