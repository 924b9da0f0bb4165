#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "convert/convert_options.h"

// The dialog's batch: several pictures converted with one set of options, each under its own
// default title, on worker threads. The planning and each picture's conversion are plain
// functions here, so that the dialog only shows them.

// A file that does not enter the batch, and why, in the words the summary shows.
struct BatchRefusal {
    QString path;  // native separators
    QString reason;
};

// What a choice or a drop of several paths makes: the files to convert in order, and the
// ones refused at once. A folder stands for the pictures directly inside it (not those of its
// subfolders), sorted by name. A file whose extension names no picture this program reads,
// named or in the folder, is refused with the reason a conversion would give.
struct BatchInputs {
    QStringList pictures;  // native separators, each once
    std::vector<BatchRefusal> refused;
};
[[nodiscard]] BatchInputs ExpandBatchInputs(const QStringList& paths);

// One picture of a planned batch.
struct BatchPicture {
    QString input;             // native separators
    QString output;            // the database file it writes
    std::string title;         // UTF-8, the picture's default title
    std::string databaseName;  // UTF-8, unique within the batch (CDatabaseNamer)
    std::string renamedNote;   // RenamedDatabaseNote when the name had to change, else ""
};

// The pictures' outputs, titles and database names: outputs beside each input as a single
// choice proposes them, or in `outputFolder` when it is not empty, where a picture whose
// file name another one has takes its database name's ("IMG_0001 2.pdb"). Two pictures that
// would make the same database name get unique ones from the engine, as do the names in
// `reserved` (kept in the queue, say).
[[nodiscard]] std::vector<BatchPicture> PlanBatch(const QStringList& pictures, const QString& outputFolder,
                                                  const std::vector<std::string>& reserved = {});

// What became of one picture.
struct BatchItemResult {
    bool written = false;
    bool storedUncompressed = false;  // see StoredUncompressed
    bool cancelled = false;           // never started: Cancel came first
    QString reason;                   // why it was not written, as one line
};

// Loads, converts and writes one picture with `options` (its title from `picture`); safe to
// run on any thread. A picture started before `cancel` was set runs to its end: only the
// ones not begun are left, so that every written file is counted.
[[nodiscard]] BatchItemResult ConvertBatchPicture(const BatchPicture& picture, const ConvertOptions& options,
                                                  const std::atomic<bool>& cancel);

// The summary's lines for the failures: "path: reason", one a line, refusals first.
[[nodiscard]] QStringList BatchFailureLines(const std::vector<BatchRefusal>& refused,
                                            const std::vector<BatchPicture>& batch,
                                            const std::vector<BatchItemResult>& results);

// Sum of the sizes of the files, in bytes; a file that cannot be read counts 0.
[[nodiscard]] qint64 TotalFileBytes(const QStringList& paths);
