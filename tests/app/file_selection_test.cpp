/*
 * Tests the helpers behind choosing files: the input and output Browse dialogs, the shared
 * PromptFileName under them, and reading dropped URLs. Most tests hand the helper a runner from
 * Answer, which records what the dialog showed in a DialogSeen and then answers it. The tests then
 * compare that record and what the caller's path, type and filter index became. The existence test
 * presses OK itself so the dialog's own checks run, while a CMessageBoxAnswerer clicks through the
 * message boxes those checks raise and counts them. DroppedFiles is fed MIME data built by
 * MimeWithUrls.
 */
#include "app/file_selection.h"

#include "app/file_types.h"
#include "app/dialog_harness.h"
#include "convert/picture_format.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// While alive, answers every message box that the code under test opens with `button` and
// keeps its text.
class CMessageBoxAnswerer {
public:
    // Polls every 10 ms rather than waiting for a signal, because a message box opened by a
    // dialog's accept runs its own event loop, and only timers still fire inside it; the lambda
    // captures this, so the answerer must stay alive while boxes can appear.
    explicit CMessageBoxAnswerer(QMessageBox::StandardButton button) : button(button)
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // A modal file dialog is also an active modal widget, but the cast yields null for it,
            // so only a message box stacked above it is answered.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // The text is kept before the click so that texts.size() counts the boxes answered,
            // which the existence test compares with its expected count.
            texts.append(box->text());
            QAbstractButton* answer = box->button(this->button);
            // A box without the wanted button is rejected instead, so a test never hangs on an
            // unexpected question.
            if (answer)
                answer->click();
            else
                box->reject();
        });
        timer.start(10);
    }
    QStringList texts;

private:
    QMessageBox::StandardButton button;
    QTimer timer;
};

// A failing QVERIFY or QCOMPARE returns from this helper only; the test is marked failed but the
// caller goes on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Returns the caller's own object so it can be passed inline; `data` must outlive every use of the
// pointer.
QMimeData* MimeWithUrls(QMimeData& data, const QList<QUrl>& urls)
{
    data.setUrls(urls);
    return &data;
}

}  // namespace

class FileSelectionTest : public QObject {
    Q_OBJECT

private slots:
    // The input Browse: the open dialog on every picture, several files at once; the filter
    // chosen is kept for the run, and the chosen file proposes the output and title.
    void InputDialogRemembersItsFilterForTheRun()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Two dots in the name: only the last suffix is replaced, so the output becomes
        // "archive.tar.pdb" and the title "archive.tar", as checked below. The file holds just
        // "BM", enough for it to exist.
        const QString picture = dir.filePath("archive.tar.bmp");
        WriteFile(picture, "BM");
        int openFilterIndex = 0;
        QStringList chosen;

        DialogSeen seen;
        // The starting input sits in a folder that does not exist, and 1 means the dialog was
        // accepted.
        QCOMPARE(BrowseInputFiles("/old/in.gif", chosen, openFilterIndex, nullptr,
                                  Answer(seen, picture, "BMP files (*bmp)")),
                 1);
        QCOMPARE(seen.title, InputDialogTitle());
        QCOMPARE(seen.acceptMode, QFileDialog::AcceptOpen);
        QCOMPARE(seen.fileMode, QFileDialog::ExistingFiles);
        QVERIFY(seen.options.testFlag(QFileDialog::DontUseNativeDialog));
        QCOMPARE(seen.nameFilters, BuildNameFilters(QFileDialog::AcceptOpen));
        // Every picture is listed at first; "All pictures" proposes no suffix.
        QCOMPARE(seen.selectedFilter, QString("All pictures"));
        QCOMPARE(seen.defaultSuffix, QString());
        // The old input's folder is gone: the dialog offers its name in the folder it opens in.
        QCOMPARE(QFileInfo(seen.initialFile).fileName(), QString("in.gif"));
        QVERIFY(QFileInfo(seen.initialFile).absoluteDir().exists());
        QCOMPARE(chosen, QStringList{QDir::toNativeSeparators(picture)});
        QCOMPARE(openFilterIndex, 4);  // "BMP files": 0-based, after "All pictures"
        QString output, title;
        DeriveOutputAndTitle(chosen.front(), output, title);
        QCOMPARE(output, dir.filePath("archive.tar.pdb"));
        QCOMPARE(title, QString("archive.tar"));

        // The next open dialog starts on the filter chosen last; Cancel changes nothing.
        QCOMPARE(BrowseInputFiles(chosen.front(), chosen, openFilterIndex, nullptr, Answer(seen, QString())), 0);
        QCOMPARE(seen.selectedFilter, QString("BMP files"));
        QCOMPARE(seen.defaultSuffix, QString("bmp"));
        QCOMPARE(seen.initialFile, picture);
        QCOMPARE(chosen, QStringList{QDir::toNativeSeparators(picture)});
        QCOMPARE(openFilterIndex, 4);
    }

    void OutputDialogOffersPdbWithItsSuffix()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString output = dir.filePath("cat.pdb");
        DialogSeen seen;
        // "kitten" is relative, so selectFile resolves it in the folder the dialog opened in, the
        // folder of cat.pdb.
        QCOMPARE(BrowseOutputFile(output, nullptr, Answer(seen, "kitten")), 1);
        QCOMPARE(seen.title, OutputDialogTitle());
        QCOMPARE(seen.acceptMode, QFileDialog::AcceptSave);
        QCOMPARE(seen.fileMode, QFileDialog::AnyFile);
        QVERIFY(seen.options.testFlag(QFileDialog::DontUseNativeDialog));
        QVERIFY(!seen.options.testFlag(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(seen.nameFilters, QStringList{"PDB files (*pdb)"});
        QCOMPARE(seen.selectedFilter, QString("PDB files"));
        QCOMPARE(seen.defaultSuffix, QString("pdb"));
        QCOMPARE(seen.initialFile, dir.filePath("cat.pdb"));
        // A name typed without an extension takes the default suffix.
        QCOMPARE(output, dir.filePath("kitten.pdb"));

        // Cancelling leaves the output path as it was.
        QCOMPARE(BrowseOutputFile(output, nullptr, Answer(seen, QString())), 0);
        QCOMPARE(output, dir.filePath("kitten.pdb"));
    }

    void PreselectedFilterAndSuffix_data()
    {
        QTest::addColumn<int>("open");
        QTest::addColumn<int>("type");  // -2: no type pointer
        QTest::addColumn<int>("openFilterIndex");
        QTest::addColumn<QString>("selectedFilter");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("typeOnOk");
        // "All pictures" names no type: the type passed in comes back as it was. Filter
        // positions count from 0, as Qt's dialog counts its filters.
        QTest::newRow("open, first run") << 1 << kFileTypeGif << 0 << "All pictures" << "" << kFileTypeGif;
        // Example: index 1 preselects "GIF files" with suffix "gif". Answer picks no filter, so OK
        // is pressed under that filter and the type passed in as PNG comes back as GIF.
        QTest::newRow("open, gif remembered") << 1 << kFileTypePng << 1 << "GIF files" << "gif" << kFileTypeGif;
        QTest::newRow("open, png remembered") << 1 << kFileTypeGif << 3 << "PNG files" << "png" << kFileTypePng;
        QTest::newRow("open, index outside the list") << 1 << kFileTypeGif << 99 << "All pictures" << ""
                                                      << kFileTypeGif;
        QTest::newRow("open, negative index") << 1 << kFileTypeGif << -1 << "All pictures" << "" << kFileTypeGif;
        QTest::newRow("save, pdb") << 0 << kFileTypePdb << 0 << "PDB files" << "pdb" << kFileTypePdb;
        // The save dialog offers PDB alone: a GIF type gets no suffix proposed, yet comes back as
        // PDB after OK.
        QTest::newRow("save, a type it does not offer") << 0 << kFileTypeGif << 0 << "PDB files" << ""
                                                        << kFileTypePdb;
        // Without a type pointer nothing is written back, so the local stays at -2.
        QTest::newRow("save, no type pointer") << 0 << -2 << 0 << "PDB files" << "" << -2;
    }

    void PreselectedFilterAndSuffix()
    {
        QFETCH(int, open);
        QFETCH(int, type);
        QFETCH(int, openFilterIndex);
        QFETCH(QString, selectedFilter);
        QFETCH(QString, suffix);
        QFETCH(int, typeOnOk);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());

        QString path;
        DialogSeen seen;
        // Kept because a save dialog must leave the open dialog's remembered index untouched.
        const int filterIndexBefore = openFilterIndex;
        const int answer =
            PromptFileName(path, InputDialogTitle(), open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave,
                           open ? QFileDialog::ExistingFile : QFileDialog::AnyFile, type == -2 ? nullptr : &type,
                           openFilterIndex, nullptr, Answer(seen, dir.filePath("new.x")));
        QCOMPARE(answer, 1);
        QCOMPARE(seen.selectedFilter, selectedFilter);
        QCOMPARE(seen.defaultSuffix, suffix);
        QCOMPARE(type, typeOnOk);
        // Where the open dialog's index should land: 0 when "All pictures" was in force (so 99 and
        // -1 both come back as 0), otherwise the GIF or PNG position in the open list.
        const int chosenIndex =
            selectedFilter == "All pictures" ? 0 : TypeToNameFilter(typeOnOk, QFileDialog::AcceptOpen);
        const int expectedIndex = open ? chosenIndex : filterIndexBefore;
        QCOMPARE(openFilterIndex, expectedIndex);
    }

    void DialogAppliesExistenceRulesAndAsksBeforeReplacing_data()
    {
        QTest::addColumn<int>("open");
        QTest::addColumn<QString>("name");  // inside a fresh folder that holds "old.pdb"
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("accepted");
        QTest::addColumn<int>("boxes");
        // boxes counts the message boxes the dialog raised; a missing file or folder is refused
        // with one box whatever the button, and replacing an existing file asks once.
        QTest::newRow("open an existing file") << 1 << "old.pdb" << int{QMessageBox::Ok} << 1 << 0;
        QTest::newRow("open a missing file") << 1 << "gone.gif" << int{QMessageBox::Ok} << 0 << 1;
        QTest::newRow("save a new file") << 0 << "new.pdb" << int{QMessageBox::Yes} << 1 << 0;
        QTest::newRow("save into a missing folder") << 0 << "nowhere/new.pdb" << int{QMessageBox::Yes} << 0 << 1;
        QTest::newRow("replace, confirmed") << 0 << "old.pdb" << int{QMessageBox::Yes} << 1 << 1;
        QTest::newRow("replace, declined") << 0 << "old.pdb" << int{QMessageBox::No} << 0 << 1;
    }

    void DialogAppliesExistenceRulesAndAsksBeforeReplacing()
    {
        QFETCH(int, open);
        QFETCH(QString, name);
        QFETCH(int, button);
        QFETCH(int, accepted);
        QFETCH(int, boxes);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        WriteFile(dir.filePath("old.pdb"), "old");

        QString path = dir.filePath("start.pdb");
        // Each mode gets a type its filters know, so the preselection matches what the dialog
        // offers.
        int type = open ? kFileTypeGif : kFileTypePdb;
        int openFilterIndex = 0;
        CMessageBoxAnswerer answerer(static_cast<QMessageBox::StandardButton>(button));
        // Press OK the way the user does, so the dialog's own checks run.
        const auto pressOk = [&](QFileDialog& dialog) {
            dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(dir.filePath(name));
            // Calling accept directly and synchronously runs the dialog's existence and overwrite
            // checks; when they refuse, the dialog's result stays 0, which is what the runner
            // returns.
            QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
            return dialog.result();
        };
        const int answer =
            PromptFileName(path, OutputDialogTitle(), open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave,
                           open ? QFileDialog::ExistingFile : QFileDialog::AnyFile, &type, openFilterIndex, nullptr,
                           pressOk);
        QCOMPARE(answer, accepted);
        QCOMPARE(answerer.texts.size(), boxes);
        // The caller's path changes only on acceptance, to the name typed.
        QCOMPARE(path, accepted ? dir.filePath(name) : dir.filePath("start.pdb"));
    }

    void DroppedFiles_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QStringList>("files");
        // A 300-character file name, longer than many file systems allow, checks that the path is
        // not cut short.
        const QString longName = "/pics/" + QString(300, 'a') + ".jpg";
        QTest::newRow("several files: all, in order")
            << QList<QUrl>{QUrl::fromLocalFile("/pics/cat.jpg"), QUrl::fromLocalFile("/pics/dog.gif")}
            << QStringList{"/pics/cat.jpg", "/pics/dog.gif"};
        // Only local files count: the https link is dropped while the local file after it is kept.
        QTest::newRow("web link skipped")
            << QList<QUrl>{QUrl("https://example.org/cat.jpg"), QUrl::fromLocalFile("/pics/dog.png")}
            << QStringList{"/pics/dog.png"};
        QTest::newRow("only web links") << QList<QUrl>{QUrl("https://example.org/cat.jpg")} << QStringList{};
        QTest::newRow("no urls") << QList<QUrl>{} << QStringList{};
        QTest::newRow("long name kept whole") << QList<QUrl>{QUrl::fromLocalFile(longName)} << QStringList{longName};
        QTest::newRow("space and non-ascii") << QList<QUrl>{QUrl::fromLocalFile("/my pics/café.bmp")}
                                             << QStringList{"/my pics/café.bmp"};
        // A folder is not filtered out and keeps its trailing slash.
        QTest::newRow("a folder too") << QList<QUrl>{QUrl::fromLocalFile("/pics/"), QUrl::fromLocalFile("/pics/cat.jpg")}
                                      << QStringList{"/pics/", "/pics/cat.jpg"};
    }

    void DroppedFiles()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QStringList, files);
        QMimeData data;
        // Qualified with :: because the slot has the same name and would otherwise hide the free
        // function; a null MIME pointer reads as no files.
        QCOMPARE(::DroppedFiles(MimeWithUrls(data, urls)), files);
        QCOMPARE(::DroppedFiles(nullptr), QStringList{});
    }
};

QTEST_MAIN(FileSelectionTest)
#include "file_selection_test.moc"
