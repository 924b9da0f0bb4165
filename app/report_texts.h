#pragma once

#include <vector>

#include <QString>
#include <QStringList>

#include "app/message_box.h"
#include "convert/conversion_job.h"

struct Failure;

// The texts of the dialog's messages and questions, made from plain values so that they can
// be checked without a window. The words of the product rules come from the engine
// (convert/messages.h); these functions only put them together.

// "1 picture", "3 pictures": English only, as every text of the program.
[[nodiscard]] QString CountedText(qsizetype count, const char* one, const char* many);

// A refusal or a failed step: the headline names the refusal; the second line, when there is
// a reason, names the file (when `path` is not empty) and the reason. An error box.
[[nodiscard]] MessageBoxRequest FailureMessage(const Failure& failure, const QString& path = {});

// What a written single conversion tells.
struct ConversionOutcome {
    QString output;                   // the file written
    bool storedUncompressed = false;  // the compression asked for would have made it larger
    bool install = false;             // "Auto Install" was on: `user` and `notQueued` tell how it went
    QString user;                     // the HotSync user it was queued for
    QString notQueued;                // "" when queued, else the engine's line of what failed and why
    QString renamedNote;              // the database took a name of its own, or ""
};
// One box says what was written; when queueing failed, an error box says that it was not
// queued, the folder and why, and never that the conversion succeeded.
[[nodiscard]] MessageBoxRequest ConversionMessage(const ConversionOutcome& outcome);
// The same for a picture the engine's job ran: its notes and queueing as OutcomeNotes and
// OutcomeLine say them.
[[nodiscard]] MessageBoxRequest ConversionMessage(const PlannedPicture& picture, const PictureOutcome& outcome);

// What a finished batch tells.
struct BatchTally {
    int pictures = 0;       // in the plan
    int written = 0;
    int queued = 0;         // for `user`
    int cancelled = 0;      // never started
    int skipped = 0;        // the results of other pictures of the batch, replaced by their runs
    int autoNone = 0;       // pictures the halftoning "Auto" gave none (drawings)
    int autoDiffusion = 0;  // and error diffusion (photos)
    QString user;
    QStringList failures;   // "path: reason", one a line
    QStringList renamed;    // "path: note" for each database that took a name of its own
    QStringList skippedLines;  // the engine's line for each result skipped
};
// What became of a batch: the counts, the failures (`refused`, the files refused before
// planning, first; then each picture's OutcomeLine in the plan's order, a written picture
// that was not queued as asked among them) and the renamed pictures (their WrittenLine).
// `outcomes` goes with `plan`, picture by picture.
[[nodiscard]] BatchTally TallyBatch(const QStringList& refused, const std::vector<PlannedPicture>& plan,
                                    const std::vector<PictureOutcome>& outcomes);
// A line of the engine's (paths in the file system's encoding) as text.
[[nodiscard]] QString LineText(const std::string& line);
// The summary: the counts, one a line, then the failures and the renamed pictures listed; a
// warning when anything failed.
[[nodiscard]] MessageBoxRequest BatchSummary(const BatchTally& tally);

// The question before a conversion replaces a file this run did not write.
[[nodiscard]] MessageBoxRequest ReplaceFileQuestion(const QString& output);
// The same once for a batch: the first five files and "…" for the rest.
[[nodiscard]] MessageBoxRequest ReplaceFilesQuestion(const QStringList& existing);
// Whether to replace the database `name` queued for `user` from the file `queuedFrom`.
[[nodiscard]] MessageBoxRequest ReplaceQueuedQuestion(const QString& name, const QString& user,
                                                      const QString& queuedFrom);
// The same once for a batch: the quoted names (the first five and "…").
[[nodiscard]] MessageBoxRequest ReplaceQueuedNamesQuestion(const QString& user, const QStringList& names);
