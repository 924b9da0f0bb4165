/*
 * Builds the texts of the conversion dialog's message boxes: failures, single results, batch
 * summaries and replace questions. Each builder returns a MessageBoxRequest of text, caption, icon
 * and a list of extra lines. The engine's messages are read as UTF-8, its failure reasons in the
 * local 8-bit encoding and its output lines through file-name decoding. TallyBatch turns a batch's
 * plan and outcomes into counts and line lists, which BatchSummary then phrases.
 */
#include "app/report_texts.h"

#include <string>

#include <QChar>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "convert/conversion.h"
#include "convert/messages.h"

namespace {

// A question or report lists this many entries; the rest are "…".
constexpr qsizetype kListedEntries = 5;

// Translated in the CConvertDlg context, so these strings share that dialog's translations.
QString Tr(const char* text)
{
    return QCoreApplication::translate("CConvertDlg", text);
}

QString Caption(const char* caption)
{
    return QString::fromUtf8(caption);
}

// At most five entries, then the separator and an ellipsis: seven names joined with ", " show the
// first five followed by ", …".
QString FirstEntries(const QStringList& entries, const QString& separator)
{
    return entries.mid(0, kListedEntries).join(separator) +
           (entries.size() > kListedEntries ? separator + QStringLiteral("\u2026") : QString());
}

}  // namespace

// Only a count of exactly 1 takes the singular: 0 pictures, 1 picture, 2 pictures. The words are
// Latin-1 and not translated.
QString CountedText(qsizetype count, const char* one, const char* many)
{
    return QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(count == 1 ? one : many);
}

MessageBoxRequest FailureMessage(const Failure& failure, const QString& path)
{
    // The refusal text comes first; a reason, when there is one, goes on a second line, led by the
    // native path when a path is given.
    QString text = QString::fromUtf8(RefusalText(failure.refusal));
    const std::string reason = FailureReason(failure);
    if (!reason.empty()) {
        text += QLatin1Char('\n');
        if (!path.isEmpty())
            text += QDir::toNativeSeparators(path) + QStringLiteral(": ");
        text += QString::fromLocal8Bit(reason.c_str());
    }
    return {text, Caption(kErrorCaption), MessageIcon::kError, {}};
}

MessageBoxRequest ConversionMessage(const ConversionOutcome& outcome)
{
    QString secondLine = QString::fromUtf8(kWrittenToText) + QLatin1Char(' ') + outcome.output;
    if (outcome.storedUncompressed)
        secondLine += QStringLiteral(" (") + QString::fromUtf8(kStoredUncompressedText) + QLatin1Char(')');
    if (outcome.install && outcome.notQueued.isEmpty()) {
        // The user's name stays on one line: a box breaks lines at spaces.
        QString user = outcome.user;
        // Non-breaking spaces keep a name such as "Main User" from being split across lines.
        user.replace(QLatin1Char(' '), QChar(0x00A0));
        secondLine += QStringLiteral(", ") + QString::fromUtf8(kQueuedForText) + QLatin1Char(' ') + user;
    }
    if (!outcome.renamedNote.isEmpty())
        secondLine += QStringLiteral(" (") + outcome.renamedNote + QLatin1Char(')');
    // A picture not queued as asked was not converted as asked: the box says what failed.
    if (outcome.install && !outcome.notQueued.isEmpty())
        return {QString::fromUtf8(kQueueFailedText) + QLatin1Char('\n') + outcome.notQueued, Caption(kErrorCaption),
                MessageIcon::kError, {}};
    return {QString::fromUtf8(kConvertedText) + QLatin1Char('\n') + secondLine, Caption(kConvertCaption),
            MessageIcon::kInformation, {}};
}

MessageBoxRequest ConversionMessage(const PlannedPicture& picture, const PictureOutcome& outcome)
{
    ConversionOutcome shown;
    shown.output = LineText(picture.output);
    shown.storedUncompressed = outcome.storedUncompressed;
    // `install` is set whenever the outcome carries a queue attempt, queued or not.
    shown.install = outcome.queue.has_value();
    if (outcome.queue) {
        shown.user = QString::fromUtf8(outcome.queue->user);
        if (!outcome.queue->queued)
            shown.notQueued = LineText(OutcomeLine(picture, outcome));
    }
    // The renaming notes, in the engine's words; the queueing is said on its own.
    PictureOutcome unqueued = outcome;
    unqueued.queue.reset();
    unqueued.storedUncompressed = false;
    QStringList notes;
    for (const std::string& note : OutcomeNotes(picture, unqueued))
        notes.append(QString::fromUtf8(note));
    shown.renamedNote = notes.join(QStringLiteral("; "));
    return ConversionMessage(shown);
}

BatchTally TallyBatch(const QStringList& refused, const std::vector<PlannedPicture>& plan,
                      const std::vector<PictureOutcome>& outcomes)
{
    BatchTally tally;
    tally.pictures = static_cast<int>(plan.size());
    tally.failures = refused;
    // Only indices present in both lists are counted, while `pictures` starts at the plan's size.
    for (std::size_t i = 0; i < plan.size() && i < outcomes.size(); ++i) {
        const PictureOutcome& outcome = outcomes[i];
        tally.written += outcome.written ? 1 : 0;
        tally.cancelled += outcome.cancelled ? 1 : 0;
        tally.queued += outcome.queue && outcome.queue->queued ? 1 : 0;
        if (outcome.autoHalftone) {
            // Only the two automatic choices, none and error diffusion, are counted; any other
            // choice adds to neither.
            tally.autoNone += *outcome.autoHalftone == Halftone::kNone ? 1 : 0;
            tally.autoDiffusion += *outcome.autoHalftone == Halftone::kErrorDiffusion ? 1 : 0;
        }
        // A database that another picture of the batch writes again is no failure: it is
        // counted and named, as the tool names it.
        if (outcome.skipped) {
            ++tally.skipped;
            tally.skippedLines.append(LineText(OutcomeLine(plan[i], outcome)));
        } else if (!outcome.cancelled && !outcome.Succeeded())
            tally.failures.append(LineText(OutcomeLine(plan[i], outcome)));
        else if (outcome.written && (plan[i].databaseName.Renamed() || !plan[i].renamedOutputFrom.empty()))
            tally.renamed.append(LineText(WrittenLine(plan[i], outcome)));
    }
    // The results skipped are no pictures of the batch: "27 of 27", not "27 of 54".
    tally.pictures -= tally.skipped;
    return tally;
}

QString LineText(const std::string& line)
{
    // Output lines hold file-system bytes and are decoded as file names are.
    return QFile::decodeName(QByteArray::fromStdString(line));
}

MessageBoxRequest BatchSummary(const BatchTally& tally)
{
    QStringList lines;
    // The first line always appears, for example "3 of 5 pictures written.".
    lines.append(QString::number(tally.written) + Tr(" of ") + CountedText(tally.pictures, "picture", "pictures") +
                 Tr(" written."));
    if (tally.queued > 0)
        lines.append(Tr("%1 queued for %2.").arg(tally.queued).arg(tally.user));
    if (tally.cancelled > 0)
        lines.append(Tr("%1 not converted: cancelled.").arg(tally.cancelled));
    // The halftone line shows when either count is non-zero and names both, such as "0 drawings"
    // beside "2 photos".
    if (tally.autoNone + tally.autoDiffusion > 0)
        lines.append(Tr("Auto halftoning chose none for %1 and error diffusion for %2.")
                         .arg(CountedText(tally.autoNone, "drawing", "drawings"),
                              CountedText(tally.autoDiffusion, "photo", "photos")));
    if (tally.skipped > 0)
        lines.append(CountedText(tally.skipped, "database", "databases") +
                     Tr(" of an earlier run skipped: replaced by their pictures' runs."));
    if (!tally.renamed.isEmpty())
        lines.append(CountedText(tally.renamed.size(), "database renamed", "databases renamed") +
                     Tr(" to keep every name unique."));
    if (!tally.failures.isEmpty())
        lines.append(Tr("%1 failed or refused, listed below:").arg(tally.failures.size()));
    // The icon is a warning exactly when something failed; the extra lines list failures, then
    // renamed databases, then skipped ones.
    return {lines.join(QLatin1Char('\n')), Caption(kConvertCaption),
            tally.failures.isEmpty() ? MessageIcon::kInformation : MessageIcon::kWarning,
            tally.failures + tally.renamed + tally.skippedLines};
}

MessageBoxRequest ReplaceFileQuestion(const QString& output)
{
    return {QString::fromUtf8(kReplaceExistingText) + QLatin1Char('\n') + output, Caption(kConvertCaption),
            MessageIcon::kWarning, {}};
}

MessageBoxRequest ReplaceFilesQuestion(const QStringList& existing)
{
    // For two files: "2 output files exist already:", the names one to a line, then the replace
    // question.
    return {CountedText(existing.size(), "output file exists", "output files exist") + Tr(" already:") +
                QLatin1Char('\n') + FirstEntries(existing, QStringLiteral("\n")) + QLatin1Char('\n') +
                QString::fromUtf8(kReplaceExistingText),
            Caption(kConvertCaption), MessageIcon::kWarning, {}};
}

MessageBoxRequest ReplaceQueuedQuestion(const QString& name, const QString& user, const QString& queuedFrom)
{
    return {Tr("\"%1\" is queued for %2 already, from another file:\n%3\nReplace it?").arg(name, user, queuedFrom),
            Caption(kConvertCaption), MessageIcon::kWarning, {}};
}

MessageBoxRequest ReplaceQueuedNamesQuestion(const QString& user, const QStringList& names)
{
    // Names in straight double quotes, of which FirstEntries lists the first five.
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
    return {Tr("Queued for %1 already, from other files:\n%2\nReplace them?")
                .arg(user, FirstEntries(quoted, QStringLiteral(", "))),
            Caption(kConvertCaption), MessageIcon::kWarning, {}};
}
