/*
 * Checks the message-box texts the app builds, comparing each against an exact expected string,
 * caption and icon. The inputs are hand-filled ConversionOutcome, BatchTally, Failure and
 * QueueOutcome values rather than real conversions. Each *_data slot declares QTest columns and
 * rows, and its paired slot fetches them in the same column order, fills the input struct and
 * passes the result to CompareMessage. theTallyFollowsThePlan is the one case that runs
 * PlanPictures and TallyBatch. It builds its expected failure and renamed lines from OutcomeLine
 * and WrittenLine, so those lines follow the engine's own wording.
 */
#include <QTest>

#include "app/message_box.h"
#include "app/report_texts.h"
#include "convert/conversion.h"
#include "convert/conversion_job.h"

// The dialog's messages as the person reads them, made from plain values: what was written,
// queued, renamed and refused, in that order, under the right caption and icon.
class ReportTextsTest : public QObject {
    Q_OBJECT

private:
    // Checks all four parts of a request together, so a row fails when only the icon or the detail
    // list differs. The icon is compared and printed as a plain int.
    static void CompareMessage(const MessageBoxRequest& message, const QString& text, const QString& caption,
                               MessageIcon icon, const QStringList& details = {})
    {
        QCOMPARE(message.text, text);
        QCOMPARE(message.caption, caption);
        QCOMPARE(static_cast<int>(message.icon), static_cast<int>(icon));
        // details defaults to an empty list, so callers that pass none also assert that the box
        // carries no detail lines.
        QCOMPARE(message.details, details);
    }

private slots:
    // The columns mirror the ConversionOutcome fields set below. The output path is fixed at
    // /out/cat.pdb, so every expected text names that file.
    void aWrittenConversionSaysWhereAndHowItWasQueued_data()
    {
        QTest::addColumn<bool>("uncompressed");
        QTest::addColumn<bool>("install");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("notQueued");
        QTest::addColumn<QString>("renamed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("error");
        // Every row's expected text either starts with these two lines or, in the error row, does
        // not contain them at all.
        const QString head = QStringLiteral("File is converted successfully\nWritten to /out/cat.pdb");
        QTest::newRow("written") << false << false << "" << "" << "" << head << false;
        QTest::newRow("stored uncompressed") << true << false << "" << "" << ""
                                             << head + " (stored uncompressed: smaller)" << false;
        // A user is set but install is false, so the expected text is the bare head: the name is
        // shown only when the picture was queued.
        QTest::newRow("a user is named only when installing") << false << false << "Ann" << "" << "" << head << false;
        // The space inside the user's name becomes U+00A0 in the text, so the name reads as one
        // unbroken word.
        QTest::newRow("queued: the user's name on one line")
            << false << true << "Ann Lee" << "" << ""
            << head + QString::fromUtf8(", queued for the HotSync user Ann\u00A0Lee") << false;
        // The rename note follows the user's name, in parentheses.
        QTest::newRow("queued and renamed")
            << false << true << "Ann" << "" << "renamed to \"cat 2\""
            << head + ", queued for the HotSync user Ann (renamed to \"cat 2\")" << false;
        // Never "converted successfully" of a picture not queued as asked: the box says what
        // failed, the folder and the system's reason.
        QTest::newRow("not queued: an error box naming the folder and the reason")
            << true << true << "Ann" << "/out/cat.pdb: converted, but not queued for Ann: /hs: Permission denied"
            << "renamed"
            << "Fail to queue the file for HotSync\n/out/cat.pdb: converted, but not queued for Ann: /hs: "
               "Permission denied"
            << true;
    }

    // error selects the expected caption and icon: "Error" with kError, otherwise "Convert" with
    // kInformation.
    void aWrittenConversionSaysWhereAndHowItWasQueued()
    {
        QFETCH(bool, uncompressed);
        QFETCH(bool, install);
        QFETCH(QString, user);
        QFETCH(QString, notQueued);
        QFETCH(QString, renamed);
        QFETCH(QString, text);
        QFETCH(bool, error);
        ConversionOutcome outcome;
        outcome.output = QStringLiteral("/out/cat.pdb");
        outcome.storedUncompressed = uncompressed;
        outcome.install = install;
        outcome.user = user;
        outcome.notQueued = notQueued;
        outcome.renamedNote = renamed;
        // The last data row also sets uncompressed and a rename note, yet its expected text has
        // neither. A non-empty notQueued therefore replaces the whole success message.
        CompareMessage(ConversionMessage(outcome), text, error ? "Error" : "Convert",
                       error ? MessageIcon::kError : MessageIcon::kInformation);
    }

    // The user is not a column: it is fixed to Ann below, which is why rows expect "queued for
    // Ann".
    void theBatchSummaryCountsAndLists_data()
    {
        QTest::addColumn<int>("pictures");
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("queued");
        QTest::addColumn<int>("cancelled");
        QTest::addColumn<QStringList>("failures");
        QTest::addColumn<QStringList>("renamed");
        QTest::addColumn<QString>("text");
        const QStringList none;
        // With queued, cancelled and failures all zero or empty, the summary is the single
        // "written" line.
        QTest::newRow("every picture written") << 3 << 3 << 0 << 0 << none << none << "3 of 3 pictures written.";
        // A count of 1 takes the singular: "picture" here, and "database" in the renamed rows.
        QTest::newRow("one picture") << 1 << 1 << 0 << 0 << none << none << "1 of 1 picture written.";
        // Counts of zero add no line. Here queued 2 and cancelled 3 each add one, after the
        // written line.
        QTest::newRow("queued and cancelled")
            << 5 << 2 << 2 << 3 << none << none
            << "2 of 5 pictures written.\n2 queued for Ann.\n3 not converted: cancelled.";
        QTest::newRow("one renamed") << 2 << 2 << 0 << 0 << none << QStringList{"/p/b.jpg: renamed to \"b 2\""}
                                     << "2 of 2 pictures written.\n1 database renamed to keep every name unique.";
        // The renamed line comes before the failures line, and the failures line ends with a colon
        // that points to the details.
        QTest::newRow("failures after the renamed")
            << 3 << 1 << 0 << 0 << QStringList{"/p/a.gif: broken", "/p/c.txt: refused"}
            << QStringList{"/p/b.jpg: one", "/p/d.jpg: two"}
            << "1 of 3 pictures written.\n2 databases renamed to keep every name unique.\n"
               "2 failed or refused, listed below:";
    }

    // The icon is kWarning as soon as any failure is present, and kInformation otherwise.
    void theBatchSummaryCountsAndLists()
    {
        QFETCH(int, pictures);
        QFETCH(int, written);
        QFETCH(int, queued);
        QFETCH(int, cancelled);
        QFETCH(QStringList, failures);
        QFETCH(QStringList, renamed);
        QFETCH(QString, text);
        BatchTally tally;
        tally.pictures = pictures;
        tally.written = written;
        tally.queued = queued;
        tally.cancelled = cancelled;
        // This fixed name is the one the queued line is expected to mention.
        tally.user = QStringLiteral("Ann");
        tally.failures = failures;
        tally.renamed = renamed;
        // The failures come first in the list: they are what the person must act on.
        CompareMessage(BatchSummary(tally), text, "Convert",
                       failures.isEmpty() ? MessageIcon::kInformation : MessageIcon::kWarning, failures + renamed);
    }

    // The tally follows the plan picture by picture: refusals before failures, each in the
    // engine's line; cancelled pictures neither written nor failed; a picture written but not
    // queued as asked among the failures, never counted queued; the renamed ones that were
    // written listed by their written line.
    void theTallyFollowsThePlan()
    {
        // A file refused before planning. It is passed to TallyBatch apart from the plan, and it
        // heads the failures list.
        const QStringList refused{QStringLiteral("/p/notes.txt: not a picture")};
        ConversionRequest request;
        // Two inputs share the name a.jpg in different folders, so the plan has to give the second
        // one another output name.
        request.inputs = {"/p/a.jpg", "/q/a.jpg", "/p/c.jpg", "/p/d.jpg", "/p/e.jpg"};
        request.outputFolder = "/out";
        request.keepBytes = true;
        // The plan is indexed in input order, and outcomes[i] below describes plan[i].
        const std::vector<PlannedPicture> plan = PlanPictures(request);
        std::vector<PictureOutcome> outcomes(5);
        outcomes[0].written = true;
        outcomes[0].path = plan[0].output;
        // The second field true marks this picture as queued. It is the only such outcome, hence
        // tally.queued is 1.
        outcomes[0].queue = QueueOutcome{"Ann", true, {}, {}};
        outcomes[1].written = true;
        outcomes[1].path = plan[1].output;
        // A failed picture's path is its input path, since it has no output.
        outcomes[2].path = "/p/c.jpg";
        outcomes[2].failure = Failure{Refusal::kNotPicture, {}};
        // A cancelled outcome sets neither written nor failure.
        outcomes[3].cancelled = true;
        outcomes[4].written = true;
        outcomes[4].path = plan[4].output;
        // Written but not queued: this picture counts among the 3 written, yet its queue reason
        // puts it in the failures list.
        outcomes[4].queue = QueueOutcome{"Ann", false, {}, "/hs/Ann: No such file or directory"};

        const BatchTally tally = TallyBatch(refused, plan, outcomes);
        // The refused file is not among the 5 pictures: the count is of inputs. Written are
        // indices 0, 1 and 4.
        QCOMPARE(tally.pictures, 5);
        QCOMPARE(tally.written, 3);
        QCOMPARE(tally.cancelled, 1);
        QCOMPARE(tally.queued, 1);
        // The order is the refused file, then index 2's line from OutcomeLine, then index 4's
        // line. Index 4 is named by its output file e.pdb, followed by the NotQueuedText wording.
        QCOMPARE(tally.failures,
                 (QStringList{"/p/notes.txt: not a picture", QString::fromStdString(OutcomeLine(plan[2], outcomes[2])),
                              "e.pdb: converted, but not queued for Ann: /hs/Ann: No such file or directory"}));
        // Only the second a.jpg is listed as renamed; the first keeps its name.
        QCOMPARE(tally.renamed, QStringList{QString::fromStdString(WrittenLine(plan[1], outcomes[1]))});
        // Pins the rename itself ("a 2"), independently of how WrittenLine words the line.
        QVERIFY2(tally.renamed.front().contains(QStringLiteral("a 2")), qPrintable(tally.renamed.front()));
    }

    // Refusal is carried as an int column and cast back in the test slot.
    void aFailureNamesItsFileAndReason_data()
    {
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        // No detail: only the headline is shown, and the path given is not shown either.
        QTest::newRow("no reason: the headline alone")
            << int(Refusal::kOutOfMemory) << "" << "/p/a.bmp" << "Not enough memory";
        // The detail follows the headline on its own line; with an empty path no file is named.
        QTest::newRow("a reason without a file")
            << int(Refusal::kWriteFailed) << "Permission denied" << ""
            << "Fail to write the output file\nPermission denied";
        // With no detail but a path, the text gives the path and the engine's explanation for this
        // refusal.
        QTest::newRow("the engine's reason with the file")
            << int(Refusal::kUnknownType) << "" << "/p/a.txt"
            << "Fail to open the input file\n/p/a.txt: unknown extension, not a picture this program reads";
    }

    void aFailureNamesItsFileAndReason()
    {
        QFETCH(int, refusal);
        QFETCH(QString, detail);
        QFETCH(QString, path);
        QFETCH(QString, text);
        // Failure takes its detail as a std::string, hence the conversion from QString.
        const Failure failure{static_cast<Refusal>(refusal), detail.toStdString()};
        CompareMessage(FailureMessage(failure, path), text, "Error", MessageIcon::kError);
    }

    // A question lists five entries at most, then "…", so that its box fits the screen.
    void questionsListTheFirstFive_data()
    {
        // The same entries feed both questions: files are listed one per line, names are quoted
        // and comma-joined on one line.
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("files");
        QTest::addColumn<QString>("names");
        // One entry takes the singular "output file".
        QTest::newRow("one") << QStringList{"a"} << "1 output file exists already:\na\nReplace the existing file?"
                             << "Queued for Ann already, from other files:\n\"a\"\nReplace them?";
        QTest::newRow("five") << QStringList{"a", "b", "c", "d", "e"}
                              << "5 output files exist already:\na\nb\nc\nd\ne\nReplace the existing file?"
                              << "Queued for Ann already, from other files:\n"
                                 "\"a\", \"b\", \"c\", \"d\", \"e\"\nReplace them?";
        // The count still says 6 while only five entries are shown, followed by the ellipsis.
        QTest::newRow("six") << QStringList{"a", "b", "c", "d", "e", "f"}
                             << QString::fromUtf8("6 output files exist already:\na\nb\nc\nd\ne\n\u2026\n"
                                                  "Replace the existing file?")
                             << QString::fromUtf8("Queued for Ann already, from other files:\n"
                                                  "\"a\", \"b\", \"c\", \"d\", \"e\", \u2026\nReplace them?");
    }

    void questionsListTheFirstFive()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, files);
        QFETCH(QString, names);
        // Both questions are warnings under "Convert" and carry no detail lines.
        CompareMessage(ReplaceFilesQuestion(entries), files, "Convert", MessageIcon::kWarning);
        CompareMessage(ReplaceQueuedNamesQuestion(QStringLiteral("Ann"), entries), names, "Convert",
                       MessageIcon::kWarning);
    }

    void singleQuestionsNameTheFile()
    {
        // The question comes first and the path follows on the next line.
        CompareMessage(ReplaceFileQuestion(QStringLiteral("/out/cat.pdb")), "Replace the existing file?\n/out/cat.pdb",
                       "Convert", MessageIcon::kWarning);
        // The quoted database name, the user and the already-queued file are all named, and each
        // must appear where shown.
        CompareMessage(ReplaceQueuedQuestion(QStringLiteral("cat"), QStringLiteral("Ann"),
                                             QStringLiteral("/hs/cat.pdb")),
                       "\"cat\" is queued for Ann already, from another file:\n/hs/cat.pdb\nReplace it?", "Convert",
                       MessageIcon::kWarning);
        // The words of a database not queued are the engine's, as the tool prints them.
        QCOMPARE(QString::fromStdString(NotQueuedText(QueueOutcome{"Ann", false, {}, "/hs: Permission denied"})),
                 QStringLiteral("converted, but not queued for Ann: /hs: Permission denied"));
    }
};

// QTEST_MAIN supplies main(). The .moc include after it is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(ReportTextsTest)
#include "report_texts_test.moc"
