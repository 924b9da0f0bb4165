#include <cstdint>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <vector>

#include <QElapsedTimer>
#include <QTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include "app/convert_dlg.h"
#include "app/dialog_harness.h"
#include "app/message_box.h"
#include "app/preview_wnd.h"
#include "convert/atomic_file.h"
#include "convert/conversion.h"
#include "convert/convert_image.h"
#include "convert/messages.h"
#include "image/image_object.h"
#include "support/fixtures/picture_writers.h"
#include "support/test_env.h"

namespace {

// A picture `width` pixels wide whose top-left pixel is pure red, so the pane can tell the
// source picture (red) from a converted preview (gray).
std::vector<std::uint8_t> Picture(int width, int height)
{
    return MakeBmp24(width, height, [](int x, int y) { return x == 0 && y == 0 ? Rgb{255, 0, 0} : Rgb{90, 90, 90}; });
}

// Counts the opens of one file by any process, from the kernel's own record of them, so
// that every spelling of its path counts.
class COpenCounter {
public:
    explicit COpenCounter(const std::string& path) : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0)
            watch = inotify_add_watch(fd, path.c_str(), IN_OPEN);
    }
    ~COpenCounter()
    {
        if (fd >= 0)
            close(fd);
    }
    COpenCounter(const COpenCounter&) = delete;
    COpenCounter& operator=(const COpenCounter&) = delete;
    [[nodiscard]] bool Watching() const { return fd >= 0 && watch >= 0; }
    // The opens since the last call.
    int Opens()
    {
        alignas(inotify_event) char events[4096];
        int opens = 0;
        for (ssize_t got = 0; (got = read(fd, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    int fd = -1;
    int watch = -1;
};

}  // namespace

// "Browse..." and dropping files on the dialog. File dialogs are answered through the dialog's
// runner, message boxes by the test; every case has a settings store of its own and starts a
// run with the first open filter.
class ConvertDlgFilesTest : public QObject, private CDialogHarness {
    Q_OBJECT

private:
    QString Text(const char* id) const { return Item<QLineEdit>(id)->text(); }
    void SetText(const char* id, const QString& text) const { Item<QLineEdit>(id)->setText(text); }
    // Clicks as a person does and waits until the work it started is over.
    void Click(const char* id) const
    {
        QTest::mouseClick(Item<QPushButton>(id), Qt::LeftButton);
        WaitIdle();
    }
    const CImageObject* PanePicture() const { return Item<CPreviewWnd>("previewPane")->GetImage(); }

    // Width of the pane's picture when it is the unconverted source (its top-left pixel is
    // still red); -1 for no picture, 0 for a picture that is not the source.
    int PaneSourceWidth() const
    {
        const CImageObject* picture = PanePicture();
        if (!picture)
            return -1;
        std::uint8_t red = 0, green = 0, blue = 0;
        if (!picture->GetRGB(0, picture->GetHeight() - 1, red, green, blue) || red != 255 || green != 0)
            return 0;
        return picture->GetWidth();
    }

private slots:
    void initTestCase()
    {
        qputenv("QUILLMARK_INSTALL_AIDE", "none");
        UseOwnSettingsAndRecordMessages();
    }

    void init()
    {
        StartClean();
    }

    void cleanup() { dlg.reset(); }

    void browseInputTakesTheFileAndReadsIt()
    {
        TempDir folder;
        const QString first = QString::fromStdString(folder.Path("first.bmp"));
        const QString chosen = QString::fromStdString(folder.Path("archive.tar.bmp"));
        WriteBytes(first.toStdString(), Picture(20, 10));
        WriteBytes(chosen.toStdString(), Picture(30, 6));
        Open();
        SetText("inputFile", first);
        Click("preview");
        QCOMPARE(PaneSourceWidth(), 0);  // the converted preview of the first picture

        DialogSeen seen;
        dlg->SetFileDialogRunner(Answer(seen, chosen, "BMP files (*bmp)"));
        Click("browseInput");
        QCOMPARE(seen.runs, 1);
        QCOMPARE(seen.title, QStringLiteral("Choose Pictures to Convert"));
        QCOMPARE(seen.selectedFilter, QStringLiteral("All pictures"));
        QCOMPARE(seen.initialFile, first);
        QCOMPARE(seen.parent, dlg.get());
        QCOMPARE(Text("inputFile"), chosen);
        QCOMPARE(Text("outputFile"), QString::fromStdString(folder.Path("archive.tar.pdb")));
        QCOMPARE(Text("title"), QStringLiteral("archive.tar"));
        QCOMPARE(PaneSourceWidth(), 30);

        // Choosing the same name again reads the file again; the filter chosen last is offered.
        WriteBytes(chosen.toStdString(), Picture(40, 6));
        Click("browseInput");
        QCOMPARE(seen.selectedFilter, QStringLiteral("BMP files"));
        QCOMPARE(PaneSourceWidth(), 40);

        // Cancel leaves the three boxes and the pane as they were.
        SetText("title", QStringLiteral("typed"));
        dlg->SetFileDialogRunner(Answer(seen, QString()));
        Click("browseInput");
        QCOMPARE(seen.runs, 3);
        QCOMPARE(Text("inputFile"), chosen);
        QCOMPARE(Text("title"), QStringLiteral("typed"));
        QCOMPARE(PaneSourceWidth(), 40);

        // The filter is kept by the dialog, which lasts as long as the program runs: a dialog
        // made anew starts from "All pictures".
        Open();
        dlg->SetFileDialogRunner(Answer(seen, QString()));
        Click("browseInput");
        QCOMPARE(seen.selectedFilter, QStringLiteral("All pictures"));
        QVERIFY(shown.empty());
    }

    void browseOutput_data()
    {
        QTest::addColumn<QString>("typed");  // "" cancels
        QTest::addColumn<QString>("output");
        QTest::newRow("a new name takes the pdb suffix") << "kitten" << "kitten.pdb";
        QTest::newRow("cancel keeps the path") << "" << "cat.pdb";
    }

    void browseOutput()
    {
        QFETCH(QString, typed);
        QFETCH(QString, output);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        Open();
        SetText("outputFile", folder.filePath("cat.pdb"));
        SetText("title", QStringLiteral("cat"));
        DialogSeen seen;
        dlg->SetFileDialogRunner(Answer(seen, typed.isEmpty() ? typed : folder.filePath(typed)));
        Click("browseOutput");
        QCOMPARE(seen.runs, 1);
        QCOMPARE(seen.title, QStringLiteral("Save the Image Database As"));
        QCOMPARE(seen.selectedFilter, QStringLiteral("PDB files"));
        QCOMPARE(seen.initialFile, folder.filePath("cat.pdb"));
        QCOMPARE(Text("outputFile"), folder.filePath(output));
        // The title is not derived from the output name.
        QCOMPARE(Text("title"), QStringLiteral("cat"));
        QCOMPARE(dlg->OpenFilterIndex(), 0);  // "All pictures", untouched by the save dialog
    }

    // Each drop starts from a dialog showing the preview of "first.bmp".
    void drop_data()
    {
        QTest::addColumn<QStringList>("dropped");  // names in the test folder, or full URLs
        QTest::addColumn<QString>("input");        // "" when the input stays "first.bmp"
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("paneWidth");  // of the source picture shown; -1 none
        QTest::addColumn<QString>("target");  // the control the drop lands on
        QTest::newRow("a web link is skipped") << QStringList{"https://example.org/a.bmp", "wide.bmp"} << "wide.bmp"
                                               << "wide.pdb" << "wide" << 30 << "inputFile";
        QTest::newRow("no local file: nothing taken, the pane refreshed")
            << QStringList{"https://example.org/a.bmp"} << "" << "kept.pdb" << "kept" << 20 << "previewPane";
        // The boxes one types into would take the path as text; the file is for the dialog.
        QTest::newRow("on the title box") << QStringList{"wide.bmp"} << "wide.bmp" << "wide.pdb" << "wide" << 30
                                          << "title";
        QTest::newRow("on the gamma box") << QStringList{"wide.bmp"} << "wide.bmp" << "wide.pdb" << "wide" << 30
                                          << "gamma";
    }

    void drop()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(QString, title);
        QFETCH(int, paneWidth);
        QFETCH(QString, target);
        TempDir folder;
        const auto path = [&folder](const QString& name) { return QString::fromStdString(folder.Path(name.toStdString())); };
        WriteBytes(folder.Path("first.bmp"), Picture(20, 10));
        WriteBytes(folder.Path("wide.bmp"), Picture(30, 6));
        WriteBytes(folder.Path("scan.tif"), Picture(30, 6));
        Open();
        SetText("inputFile", path("first.bmp"));
        SetText("outputFile", path("kept.pdb"));
        SetText("title", QStringLiteral("kept"));
        Click("preview");
        QCOMPARE(PaneSourceWidth(), 0);

        QList<QUrl> urls;
        for (const QString& name : dropped)
            urls.append(name.contains("://") ? QUrl(name) : QUrl::fromLocalFile(path(name)));
        Drop(urls, target.toLatin1().constData());
        QCOMPARE(Item<QLineEdit>("gamma")->text(), QStringLiteral("1.2"));
        QCOMPARE(Text("inputFile"), path(input.isEmpty() ? QStringLiteral("first.bmp") : input));
        QCOMPARE(Text("outputFile"), path(output));
        QCOMPARE(Text("title"), title);
        QCOMPARE(PaneSourceWidth(), paneWidth);
        QVERIFY(shown.empty());

        // The dropped input is the one converted.
        Click("convert");
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown.front().text.section(QLatin1Char('\n'), 0, 0),
                 paneWidth > 0 ? QStringLiteral("File is converted successfully")
                               : QStringLiteral("Fail to open the input file"));
    }

    // Choosing a picture opens it once: its size comes from the header the load read, and
    // Preview and Convert work from the pixels the pane holds, opening it no more. A picture
    // too large at its own size is loaded fitted at once, not loaded twice.
    void aChosenPictureIsOpenedOnce_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("sizeText");
        QTest::newRow("at its own size") << 30 << 20 << "30 x 20";
        QTest::newRow("too large: fitted when chosen") << 480 << 320 << QString::fromUtf8("480 x 320 \u2192 160 x 107");
    }

    void aChosenPictureIsOpenedOnce()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, sizeText);
        TempDir folder;
        const QString input = QString::fromStdString(folder.Path("once.bmp"));
        WriteBytes(input.toStdString(), Picture(width, height));
        Store("Size", 0);
        Open();
        COpenCounter counter(input.toStdString());
        QVERIFY(counter.Watching());
        QCOMPARE(ChooseAndWait(input), 1);
        QCOMPARE(counter.Opens(), 1);
        QCOMPARE(Item<QLabel>("pictureSize")->text(), sizeText);
        Click("preview");
        QCOMPARE(PaneSourceWidth(), 0);
        Click("convert");
        QCOMPARE(shown.size(), std::size_t{1});
        QVERIFY2(shown.front().text.startsWith(QString::fromUtf8(kConvertedText)), qPrintable(shown.front().text));
        QCOMPARE(counter.Opens(), 0);
    }

    // An image database opens like any picture, at the padded width of its record, even as
    // the first file the dialog is given.
    void anImageDatabaseOpensAsAPicture()
    {
        TempDir folder;
        // Made by the engine's writer alone: no reading that could prepare the dialog.
        CImageObject source;
        source.Create(20, 10, 24, 2);
        ConvertOptions options;
        options.title = "db";
        const Result<std::vector<std::uint8_t>> bytes = ConvertPicture(source, options, 0);
        QVERIFY(bytes.Ok());
        QVERIFY(WriteFileReplacing(folder.Path("db.pdb"), bytes.Value().data(), bytes.Value().size()).Written());
        Open();
        const QString database = QString::fromStdString(folder.Path("db.pdb"));
        Drop({QUrl::fromLocalFile(database)}, "previewPane");
        QVERIFY(shown.empty());
        QCOMPARE(Text("inputFile"), database);
        const CImageObject* shownPicture = PanePicture();
        QVERIFY(shownPicture);
        QCOMPARE(shownPicture->GetWidth(), 24);
        QCOMPARE(shownPicture->GetHeight(), 10);

        // It proposes no output, for the proposal would be the database itself; the box says
        // to choose one, and Convert without one still refuses to replace the database.
        QCOMPARE(Text("outputFile"), QString());
        QVERIFY(!Item<QLineEdit>("outputFile")->placeholderText().isEmpty());
        const std::vector<std::uint8_t> before = ReadBytes(folder.Path("db.pdb"));
        Click("convert");
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown.front().text, QStringLiteral("The output would replace an input file"));
        QCOMPARE(ReadBytes(folder.Path("db.pdb")), before);
    }

    // A file that is not a picture it reads is refused when it is chosen or dropped, with
    // its name and the reason; input, output, title and the pane keep what they had.
    void aFileThatIsNotAPictureIsRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("drop");
        QTest::newRow("dropped, unknown extension") << "notes.txt" << "unknown extension" << true;
        QTest::newRow("dropped, text renamed .png") << "notes.png" << "not a picture" << true;
        QTest::newRow("dropped, .tif") << "scan.tif" << "unknown extension" << true;
        QTest::newRow("chosen, text renamed .png") << "notes.png" << "not a picture" << false;
        QTest::newRow("dropped, missing file") << "absent.bmp" << "No such file or directory" << true;
    }

    void aFileThatIsNotAPictureIsRefusedAtOnce()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QFETCH(bool, drop);
        TempDir folder;
        const auto path = [&folder](const QString& file) { return QString::fromStdString(folder.Path(file.toStdString())); };
        WriteBytes(folder.Path("first.bmp"), Picture(20, 10));
        WriteBytes(folder.Path("scan.tif"), Picture(30, 6));
        WriteBytes(folder.Path("notes.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
        WriteBytes(folder.Path("notes.png"), {'h', 'e', 'l', 'l', 'o', '\n'});
        Open();
        SetText("inputFile", path("first.bmp"));
        SetText("outputFile", path("kept.pdb"));
        SetText("title", QStringLiteral("kept"));
        Click("preview");
        const CImageObject* before = PanePicture();
        QVERIFY(before);

        if (drop) {
            Drop({QUrl::fromLocalFile(path(name))}, "previewPane");
        } else {
            DialogSeen seen;
            dlg->SetFileDialogRunner(Answer(seen, path(name)));
            Click("browseInput");
        }
        QCOMPARE(shown.size(), std::size_t{1});
        const QStringList lines = shown.front().text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("Fail to open the input file"));
        QVERIFY2(lines[1].startsWith(path(name) + QStringLiteral(": ") + reason), qPrintable(lines[1]));
        QCOMPARE(shown.front().caption, QStringLiteral("Error"));
        QCOMPARE(Text("inputFile"), path("first.bmp"));
        QCOMPARE(Text("outputFile"), path("kept.pdb"));
        QCOMPARE(Text("title"), QStringLiteral("kept"));
        QCOMPARE(PanePicture(), before);
    }

    // Choosing files checks none of the boxes: a gamma being typed (refused as it stands) does
    // not stop them, and every box keeps what was typed there.
    void aRefusedGammaDoesNotStopTheFileHandlers_data()
    {
        QTest::addColumn<int>("handler");  // 0 browse input, 1 browse output, 2 drop
        QTest::newRow("browse input") << 0;
        QTest::newRow("browse output") << 1;
        QTest::newRow("drop") << 2;
    }

    void aRefusedGammaDoesNotStopTheFileHandlers()
    {
        QFETCH(int, handler);
        TempDir folder;
        const QString picture = QString::fromStdString(folder.Path("cat.bmp"));
        WriteBytes(picture.toStdString(), Picture(20, 10));
        Open();
        SetText("gamma", QStringLiteral("abc"));
        SetText("title", QStringLiteral("typed"));
        DialogSeen seen;
        dlg->SetFileDialogRunner(Answer(seen, picture));
        if (handler == 2)
            Drop({QUrl::fromLocalFile(picture)}, "previewPane");
        else
            Click(handler == 0 ? "browseInput" : "browseOutput");
        QVERIFY(shown.empty());
        QCOMPARE(seen.runs, handler == 2 ? 0 : 1);
        QCOMPARE(Text("gamma"), QStringLiteral("abc"));
        if (handler == 1) {
            QCOMPARE(Text("outputFile"), picture);
            QCOMPARE(Text("title"), QStringLiteral("typed"));
            QVERIFY(Text("inputFile").isEmpty());
        } else {
            QCOMPARE(Text("inputFile"), picture);
            QCOMPARE(Text("title"), QStringLiteral("cat"));
            QCOMPARE(PaneSourceWidth(), 20);
        }
    }

    // A FIFO chosen as the input is refused at once as not a regular file, however it is
    // chosen, and the dialog then closes as usual. The FIFO has a writer, so a read would
    // wait for data; the guard ends that writer after a while, so a dialog that reads the
    // FIFO fails this test instead of hanging it.
    void aFifoIsRefusedPromptly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("chosen") << "chosen";
        QTest::newRow("dropped") << "dropped";
        QTest::newRow("start file") << "start file";
    }

    void aFifoIsRefusedPromptly()
    {
        QFETCH(QString, how);
        TempDir folder;
        const QString fifo = QString::fromStdString(folder.Path("pipe.png"));
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        int writer = ::open(fifo.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(writer >= 0);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&writer] {
            ::close(writer);
            writer = -1;
        });
        guard.start(5000);
        QElapsedTimer clock;
        clock.start();
        if (how == "start file") {
            dlg = MakeDialog();
            dlg->SetStartFile(fifo);
            dlg->show();
            QTRY_COMPARE(shown.size(), std::size_t{1});
        } else {
            Open();
            if (how == "chosen")
                QCOMPARE(ChooseAndWait(fifo), 0);
            else
                Drop({QUrl::fromLocalFile(fifo)}, "previewPane");
        }
        QVERIFY2(writer >= 0, "the dialog waited on the FIFO");
        QVERIFY(clock.elapsed() < 5000);
        guard.stop();
        ::close(writer);
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown.front().text, QStringLiteral("Fail to open the input file\n") + fifo + QStringLiteral(": ") +
                                         QString::fromUtf8(kNotRegularFileReason));
        QVERIFY(Text("inputFile").isEmpty());
        QCOMPARE(PanePicture(), nullptr);
        QVERIFY(!dlg->IsBusy());
        Close();
    }
};

QTEST_MAIN(ConvertDlgFilesTest)
#include "convert_dlg_files_test.moc"
