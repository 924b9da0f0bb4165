#include <atomic>
#include <cstdint>
#include <mutex>
#include <condition_variable>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include "app/convert_dlg.h"
#include "app/dialog_harness.h"
#include "app/preview_wnd.h"
#include "convert/messages.h"
#include "image/image_object.h"
#include "support/fixtures/picture_writers.h"

namespace {

std::vector<std::uint8_t> Picture(int width, int height)
{
    return MakeBmp24(width, height, [](int x, int y) { return Rgb{std::uint8_t(x * 7), std::uint8_t(y * 5), 90}; });
}

// Holds every piece of work but the first back until released, so that a test can look at
// the dialog while a batch runs and press Cancel with pictures still to come.
class CStageGate {
public:
    explicit CStageGate(CHeldStages& held) : stages(held)
    {
        stages.Set([this] {
            if (passed.fetch_add(1) == 0)
                return;
            std::unique_lock<std::mutex> lock(mutex);
            opened.wait(lock, [this] { return open; });
        });
    }
    ~CStageGate()
    {
        Release();
        stages.Set({});
    }
    void Release()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        opened.notify_all();
    }

private:
    CHeldStages& stages;
    std::atomic<int> passed{0};
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

}  // namespace

// Several pictures at once: chosen, dropped or a folder; converted on worker threads with a
// progress bar and Cancel; told in one summary.
class ConvertDlgBatchTest : public QObject, private CDialogHarness {
    Q_OBJECT

private:
    QTemporaryDir folder;

    QString Path(const QString& name) const { return QDir::toNativeSeparators(folder.filePath(name)); }
    void Write(const QString& name, int width, int height) const
    {
        QDir().mkpath(QFileInfo(Path(name)).absolutePath());
        WriteBytes(Path(name).toStdString(), Picture(width, height));
    }
    QString Text(const char* id) const { return Item<QLineEdit>(id)->text(); }
    void Click(const char* id) const { QTest::mouseClick(Item<QAbstractButton>(id), Qt::LeftButton); }
    int PaneWidth() const
    {
        const CImageObject* picture = Item<CPreviewWnd>("previewPane")->GetImage();
        return picture ? picture->GetWidth() : -1;
    }

    void Drop(const QStringList& paths) const
    {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        CDialogHarness::Drop(urls, "previewPane");
    }

    // Convert, then the one report at the end.
    MessageBoxRequest ConvertAndWait()
    {
        Click("convert");
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!shown.empty(), 20000); }();
        [&] { QVERIFY(!dlg->IsBusy()); }();
        if (shown.empty())
            return {};
        const MessageBoxRequest report = shown.back();
        shown.clear();
        return report;
    }

private slots:
    void initTestCase()
    {
        qputenv("QUILLMARK_INSTALL_AIDE", "none");
        UseOwnSettingsAndRecordMessages();
        QVERIFY(folder.isValid());
    }

    void init()
    {
        StartClean();
        // Small pictures at their own size: every one converts as it is.
        Store("Size", 0);
        QDir(folder.path()).removeRecursively();
        QVERIFY(QDir().mkpath(folder.path()));
    }

    void cleanup() { dlg.reset(); }

    // Chosen together in the open dialog: a batch of three, the first in the pane, the
    // arrows stepping through them; the title is each picture's own; every output lands
    // beside its input and the summary counts them.
    void severalChosenMakeABatch()
    {
        Write("a.bmp", 10, 8);
        Write("b.bmp", 20, 8);
        Write("c.bmp", 30, 8);
        Open();
        DialogSeen seen;
        dlg->SetFileDialogRunner(Answer(seen, QStringList{Path("a.bmp"), Path("b.bmp"), Path("c.bmp")}));
        Click("browseInput");
        WaitIdle();
        QCOMPARE(seen.fileMode, QFileDialog::ExistingFiles);
        QCOMPARE(dlg->BatchSize(), 3);
        QVERIFY2(Text("inputFile").startsWith(QStringLiteral("3 pictures, ")), qPrintable(Text("inputFile")));
        QVERIFY(!Item("title")->isEnabled());
        QVERIFY(Item("title")->toolTip().contains(QStringLiteral("own file name")));
        QCOMPARE(Text("outputFile"), QStringLiteral("Beside each picture"));

        QCOMPARE(PaneWidth(), 10);
        QVERIFY(!Item("previousPicture")->isEnabled());
        Click("nextPicture");
        WaitIdle();
        QCOMPARE(PaneWidth(), 20);
        QCOMPARE(Text("title"), QStringLiteral("b"));
        Click("nextPicture");
        WaitIdle();
        QCOMPARE(PaneWidth(), 30);
        QVERIFY(!Item("nextPicture")->isEnabled());
        Click("previousPicture");
        WaitIdle();
        QCOMPARE(PaneWidth(), 20);

        const MessageBoxRequest report = ConvertAndWait();
        QCOMPARE(report.text.section('\n', 0, 0), QStringLiteral("3 of 3 pictures written."));
        QVERIFY(report.details.isEmpty());
        for (const char* name : {"a.pdb", "b.pdb", "c.pdb"})
            QVERIFY2(QFileInfo::exists(Path(name)), name);

        // Converting again replaces the files this run wrote without a question.
        ask.answer = [](const MessageBoxRequest&) { return false; };
        QCOMPARE(ConvertAndWait().text.section('\n', 0, 0), QStringLiteral("3 of 3 pictures written."));
        QVERIFY(ask.asked.empty());
    }

    // What goes into a batch and what is listed as refused: a folder gives the pictures
    // directly in it, never those of a subfolder; a file that is no picture is named in the
    // summary with its reason, whether dropped or found in the folder.
    void foldersAndFilesThatAreNoPictures_data()
    {
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<int>("pictures");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("a folder") << QStringList{"album"} << 2 << QStringList{"album/one.pdb", "album/two.pdb"}
                                  << QStringList{"album/notes.txt"};
        QTest::newRow("two pictures and a text file")
            << QStringList{"album/one.bmp", "notes.txt", "album/two.bmp"} << 2
            << QStringList{"album/one.pdb", "album/two.pdb"} << QStringList{"notes.txt"};
        QTest::newRow("a folder and a picture beside it")
            << QStringList{"album/deeper", "top.bmp"} << 2 << QStringList{"album/deeper/three.pdb", "top.pdb"}
            << QStringList{};
    }

    void foldersAndFilesThatAreNoPictures()
    {
        QFETCH(QStringList, dropped);
        QFETCH(int, pictures);
        QFETCH(QStringList, written);
        QFETCH(QStringList, refused);
        Write("album/one.bmp", 12, 6);
        Write("album/two.bmp", 14, 6);
        Write("album/deeper/three.bmp", 16, 6);
        Write("top.bmp", 18, 6);
        WriteBytes(Path("album/notes.txt").toStdString(), {'h', 'i'});
        WriteBytes(Path("notes.txt").toStdString(), {'h', 'i'});
        Open();
        QStringList paths;
        for (const QString& name : dropped)
            paths.append(Path(name));
        Drop(paths);
        QCOMPARE(dlg->BatchSize(), pictures);
        QVERIFY(shown.empty());
        const MessageBoxRequest report = ConvertAndWait();
        QCOMPARE(report.text.section('\n', 0, 0), QStringLiteral("%1 of %1 pictures written.").arg(pictures));
        for (const QString& name : written)
            QVERIFY2(QFileInfo::exists(Path(name)), qPrintable(name));
        // Nothing else was written, in the subfolder least of all.
        const QStringList all = {"album/one.pdb", "album/two.pdb", "album/deeper/three.pdb", "top.pdb"};
        for (const QString& name : all)
            QCOMPARE(QFileInfo::exists(Path(name)), written.contains(name));
        QCOMPARE(report.details.size(), refused.size());
        for (qsizetype i = 0; i < refused.size(); ++i)
            QCOMPARE(report.details[i], Path(refused[i]) + QStringLiteral(": ") + QString::fromUtf8(kOpenFailedText) +
                                            QStringLiteral(": ") + QString::fromUtf8(kNoReaderReason));
    }

    // Output files into one chosen folder; a picture that fails is listed with its reason
    // and the others are written all the same.
    void intoOneFolderWithAFailureListed()
    {
        Write("in/a.bmp", 10, 8);
        WriteBytes(Path("in/broken.bmp").toStdString(), {'B', 'M', 0, 0});
        Write("in/c.bmp", 12, 8);
        QVERIFY(QDir().mkpath(Path("out")));
        Open();
        QCOMPARE(ChooseAndWait({Path("in")}), 1);
        DialogSeen seen;
        dlg->SetFileDialogRunner(Answer(seen, Path("out")));
        Click("browseOutput");
        QCOMPARE(seen.fileMode, QFileDialog::Directory);
        QCOMPARE(Text("outputFile"), Path("out"));
        const MessageBoxRequest report = ConvertAndWait();
        QCOMPARE(report.text.section('\n', 0, 0), QStringLiteral("2 of 3 pictures written."));
        QCOMPARE(report.icon, MessageIcon::kWarning);
        QCOMPARE(report.details.size(), 1);
        QVERIFY2(report.details[0].startsWith(Path("in/broken.bmp") + QStringLiteral(": ")), qPrintable(report.details[0]));
        QVERIFY(QFileInfo::exists(Path("out/a.pdb")));
        QVERIFY(QFileInfo::exists(Path("out/c.pdb")));
        QVERIFY(!QFileInfo::exists(Path("out/broken.pdb")));
        QVERIFY(!QFileInfo::exists(Path("in/a.pdb")));
    }

    // While the batch runs the window answers: the progress bar counts "n of N" and names a
    // picture; Cancel, or Escape, stops after the picture in hand and keeps what was written,
    // the summary counts both, and the dialog stays with its selection.
    void progressAndCancel_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("the Cancel button") << false;
        QTest::newRow("Escape") << true;
    }

    void progressAndCancel()
    {
        QFETCH(bool, escape);
        for (int i = 0; i < 6; ++i)
            Write(QStringLiteral("p%1.bmp").arg(i), 10 + i, 8);
        Open();
        QStringList paths;
        for (int i = 0; i < 6; ++i)
            paths.append(Path(QStringLiteral("p%1.bmp").arg(i)));
        QCOMPARE(ChooseAndWait(paths), 1);
        {
            CStageGate gate(workStages);
            Click("convert");
            auto* progress = Item<QProgressBar>("progress");
            // The first picture is written; the workers wait before the next ones. Its count
            // may come with the next pictures of its worker, so the bar says 0 or 1.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(Path("p0.pdb")) || QFileInfo::exists(Path("p1.pdb")), 10000);
            QVERIFY(dlg->IsBusy());
            QVERIFY(progress->isVisible());
            QCOMPARE(progress->maximum(), 6);
            QVERIFY2(progress->text() == QStringLiteral("0 of 6") || progress->text() == QStringLiteral("1 of 6"),
                     qPrintable(progress->text()));
            QVERIFY(!Item<QLabel>("progressPicture")->text().isEmpty());
            QVERIFY(!Item("convert")->isEnabled());
            // The window still answers: the pane and the boxes react while the workers wait.
            Item<QLineEdit>("gamma")->setText(QStringLiteral("0.9"));
            QCOMPARE(Text("gamma"), QStringLiteral("0.9"));
            if (escape)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dlg.get(), Qt::Key_Escape);
            else
                Click("cancelBatch");
            gate.Release();
            QTRY_VERIFY_WITH_TIMEOUT(!shown.empty(), 20000);
        }
        QVERIFY(!dlg->IsBusy());
        const MessageBoxRequest report = shown.back();
        QCOMPARE(report.text.section('\n', 0, 1),
                 QStringLiteral("1 of 6 pictures written.\n5 not converted: cancelled."));
        int onDisk = 0;
        for (int i = 0; i < 6; ++i)
            onDisk += QFileInfo::exists(Path(QStringLiteral("p%1.pdb").arg(i))) ? 1 : 0;
        QCOMPARE(onDisk, 1);
        QVERIFY(!Item("progressRow")->isVisible());
        QVERIFY(Item("convert")->isEnabled());
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->BatchSize(), 6);
        QVERIFY2(Text("inputFile").startsWith(QStringLiteral("6 pictures, ")), qPrintable(Text("inputFile")));
    }

    // The batch is planned and run by the engine's job, so it says and names what the tool
    // does: a file named only by its extension is refused with the tool's words, and two
    // pictures whose outputs differ only in case get two files in one folder, the later
    // numbered as a memory card needs, and listed with the tool's line.
    void aBatchPlansAndSaysWhatTheToolDoes()
    {
        Write(QStringLiteral(" .bmp"), 10, 8);
        Write(QString::fromUtf8("d1/\u00C9.bmp"), 12, 8);
        Write(QString::fromUtf8("d2/\u00E9.bmp"), 14, 8);
        QVERIFY(QDir().mkpath(Path("out")));
        Open();
        QCOMPARE(ChooseAndWait({Path(" .bmp"), Path(QString::fromUtf8("d1/\u00C9.bmp")),
                                Path(QString::fromUtf8("d2/\u00E9.bmp"))}),
                 1);
        DialogSeen seen;
        dlg->SetFileDialogRunner(Answer(seen, Path("out")));
        Click("browseOutput");
        const MessageBoxRequest report = ConvertAndWait();
        QCOMPARE(report.text.section('\n', 0, 0), QStringLiteral("2 of 3 pictures written."));
        QCOMPARE(report.details.size(), 2);
        QCOMPARE(report.details[0], Path(" .bmp") + QStringLiteral(": ") + QString::fromUtf8(kEnterTitleText));
        const QString upper = Path(QString::fromUtf8("out/\u00C9.pdb"));
        const QString numbered = Path(QString::fromUtf8("out/\u00E9 2.pdb"));
        QVERIFY2(report.details[1].startsWith(Path(QString::fromUtf8("d2/\u00E9.bmp")) + QStringLiteral(" -> ") +
                                              numbered + QStringLiteral(" (")),
                 qPrintable(report.details[1]));
        QVERIFY(QFileInfo::exists(upper));
        QVERIFY(QFileInfo::exists(numbered));
        QVERIFY(!QFileInfo::exists(Path(QString::fromUtf8("out/\u00E9.pdb"))));
    }

    // Two folders that both hold IMG_0001: the line over the pane names the folder, and the
    // title box shows the name the second is stored under.
    void theShownPictureNamesItsFolderAndStoredName()
    {
        Write("camera/IMG_0001.bmp", 10, 8);
        Write("phone/IMG_0001.bmp", 12, 8);
        Open();
        QCOMPARE(ChooseAndWait({Path("camera"), Path("phone")}), 1);
        QCOMPARE(Item<QLabel>("batchPicture")->text(), QStringLiteral("1 of 2: camera/IMG_0001.bmp"));
        QCOMPARE(Text("title"), QStringLiteral("IMG_0001"));
        Click("nextPicture");
        WaitIdle();
        QCOMPARE(Item<QLabel>("batchPicture")->text(), QStringLiteral("2 of 2: phone/IMG_0001.bmp"));
        QCOMPARE(Text("title"), QStringLiteral("IMG_0001 2"));
    }

    // A second run over a folder of pictures and their databases: each database is the
    // result of a picture of the batch, so it is no input but counted and named, and replaced
    // by its picture's run without a question; the same files afterwards.
    void aSecondRunReplacesItsOwnResults()
    {
        Write("album/a.bmp", 10, 8);
        Write("album/b.bmp", 12, 8);
        Open();
        QCOMPARE(ChooseAndWait({Path("album")}), 1);
        QCOMPARE(ConvertAndWait().text.section('\n', 0, 0), QStringLiteral("2 of 2 pictures written."));
        dlg.reset();
        // A new dialog: nothing of the first run is known to it but the files.
        Open();
        ask.answer = [](const MessageBoxRequest&) { return false; };
        QCOMPARE(ChooseAndWait({Path("album")}), 1);
        QVERIFY2(Text("inputFile").startsWith(QStringLiteral("2 pictures, ")), qPrintable(Text("inputFile")));
        const MessageBoxRequest report = ConvertAndWait();
        QVERIFY(ask.asked.empty());
        QCOMPARE(report.text.section('\n', 0, 1),
                 QStringLiteral("2 of 2 pictures written.\n2 databases of an earlier run skipped: replaced by their "
                                "pictures' runs."));
        QCOMPARE(report.details,
                 (QStringList{Path("album/a.pdb") + QStringLiteral(": the result of ") + Path("album/a.bmp") +
                                  QStringLiteral(", replaced"),
                              Path("album/b.pdb") + QStringLiteral(": the result of ") + Path("album/b.bmp") +
                                  QStringLiteral(", replaced")}));
        QCOMPARE(QDir(Path("album")).entryList(QDir::Files, QDir::Name),
                 (QStringList{"a.bmp", "a.pdb", "b.bmp", "b.pdb"}));
    }

    // "Auto" halftoning picks per picture, and the summary says what it chose: none for a
    // flat drawing, error diffusion for a photo. Every halftoning says what it suits.
    void autoHalftoningSaysWhatItChose()
    {
        Write("photo.bmp", 1, 1);
        WriteBytes(Path("photo.bmp").toStdString(), MakeBmp24(96, 64, [](int x, int y) {
                       const auto noise = static_cast<std::uint8_t>((x * 73 + y * 151 + x * y * 31) % 97);
                       return Rgb{std::uint8_t(x * 2 + noise), std::uint8_t(y * 3 + noise), std::uint8_t(120 + noise)};
                   }));
        WriteBytes(Path("drawing.bmp").toStdString(), MakeBmp24(96, 64, [](int x, int y) {
                       return x > 20 && x < 60 && y > 10 && y < 40 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
                   }));
        Open();
        for (const char* id : {"processNone", "processDither", "processDiffusion", "processAuto"})
            QVERIFY2(Item(id)->toolTip().startsWith(QStringLiteral("Suits ")), id);
        QCOMPARE(ChooseAndWait({Path("photo.bmp"), Path("drawing.bmp")}), 1);
        Click("processAuto");
        const MessageBoxRequest report = ConvertAndWait();
        QVERIFY2(report.text.contains(
                     QStringLiteral("Auto halftoning chose none for 1 drawing and error diffusion for 1 photo.")),
                 qPrintable(report.text));
    }

    // One picture chosen after a batch is a single choice again, as it always was.
    void aSinglePictureAfterABatch()
    {
        Write("a.bmp", 10, 8);
        Write("b.bmp", 20, 8);
        Open();
        QCOMPARE(ChooseAndWait({Path("a.bmp"), Path("b.bmp")}), 1);
        QCOMPARE(ChooseAndWait({Path("b.bmp")}), 1);
        QCOMPARE(dlg->BatchSize(), 0);
        QCOMPARE(Text("inputFile"), Path("b.bmp"));
        QCOMPARE(Text("outputFile"), Path("b.pdb"));
        QVERIFY(Item("title")->isEnabled());
        QCOMPARE(Text("title"), QStringLiteral("b"));
        QVERIFY(!Item("nextPicture")->isVisible());
        const MessageBoxRequest report = ConvertAndWait();
        QCOMPARE(report.text.section('\n', 0, 0), QStringLiteral("File is converted successfully"));
    }
};

QTEST_MAIN(ConvertDlgBatchTest)
#include "convert_dlg_batch_test.moc"
