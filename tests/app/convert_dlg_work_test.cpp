#include <atomic>
#include <new>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "app/convert_dlg.h"
#include "app/dialog_harness.h"
#include "app/preview_wnd.h"
#include "convert/messages.h"
#include "convert/palm_database.h"
#include "image/image_object.h"
#include "image/rgb32_image.h"
#include "support/fixtures/picture_writers.h"
#include "support/test_env.h"

namespace {

// A gray ramp across, so that every level of every depth appears.
std::vector<std::uint8_t> Ramp(int width, int height)
{
    return MakeBmp24(width, height, [width](int x, int) {
        const auto v = static_cast<std::uint8_t>(x * 255 / (width - 1));
        return Rgb{v, v, v};
    });
}

// The grays a picture shows on the screen; a pixel that is not a neutral gray adds -1.
std::set<int> ScreenGrays(const CImageObject& picture)
{
    const Rgb32Pixels pixels = ExportRgb32(picture);
    std::set<int> grays;
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            const std::uint32_t pixel = pixels.Pixel(x, y);
            const int red = static_cast<int>((pixel >> 16) & 0xFF);
            const bool neutral =
                red == static_cast<int>((pixel >> 8) & 0xFF) && red == static_cast<int>(pixel & 0xFF);
            grays.insert(neutral ? red : -1);
        }
    }
    return grays;
}

}  // namespace

// The dialog's work: what it loads and previews, how it stays current and how it behaves
// while a piece of work runs.
class ConvertDlgWorkTest : public QObject, private CDialogHarness {
    Q_OBJECT

private:
    // Clicks as a person does and waits until the work it started is over.
    void Click(const char* id) const
    {
        QTest::mouseClick(Item<QPushButton>(id), Qt::LeftButton);
        WaitIdle();
    }
    const CImageObject* PanePicture() const { return Item<CPreviewWnd>("previewPane")->GetImage(); }

    // Chooses `path` as a drop would, and waits until the dialog is idle again.
    void Choose(const QString& path) const { QCOMPARE(ChooseAndWait(path), 1); }

    // Picks a list row as a person does, by keyboard, so that the list reports it.
    void PickRow(const char* id, int row) const
    {
        auto* list = Item<QComboBox>(id);
        list->setFocus();
        while (list->currentIndex() < row)
            QTest::keyClick(list, Qt::Key_Down);
        while (list->currentIndex() > row)
            QTest::keyClick(list, Qt::Key_Up);
        WaitIdle();
    }

private slots:
    void initTestCase()
    {
        qputenv("QUILLMARK_INSTALL_AIDE", "none");
        UseOwnSettingsAndRecordMessages();
    }

    void init() { StartClean(); }

    void cleanup()
    {
        workStages.Set({});
        dlg.reset();
    }

    void previewShowsExactlyTheGraysOfEachDepth_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<QList<int>>("grays");
        QList<int> sixteen;
        for (int level = 0; level < 16; ++level)
            sixteen.append(17 * level);
        QTest::newRow("Black/White") << 0 << QList<int>{0, 255};
        QTest::newRow("4 Grayscale") << 1 << QList<int>{0, 85, 170, 255};
        QTest::newRow("16 Grayscale") << 2 << sixteen;
    }

    void previewShowsExactlyTheGraysOfEachDepth()
    {
        QFETCH(int, depth);
        QFETCH(QList<int>, grays);
        TempDir folder;
        WriteBytes(folder.Path("ramp.bmp"), Ramp(256, 4));
        Open();
        Choose(QString::fromStdString(folder.Path("ramp.bmp")));
        PickRow("grayScale", depth);
        Click("preview");
        QVERIFY(PanePicture());
        const std::set<int> shown = ScreenGrays(*PanePicture());
        QCOMPARE(std::vector<int>(shown.begin(), shown.end()), std::vector<int>(grays.begin(), grays.end()));
        QVERIFY(shown.empty() == false);
    }

    void theFileArgumentIsChosenAtStart()
    {
        TempDir folder;
        const QString picture = QString::fromStdString(folder.Path("holiday.bmp"));
        WriteBytes(picture.toStdString(), Ramp(40, 30));
        dlg = MakeDialog();
        dlg->SetStartFile(picture);
        dlg->show();
        QTRY_COMPARE(Item<QLineEdit>("inputFile")->text(), picture);
        QTRY_VERIFY(!dlg->IsBusy());
        QCOMPARE(Item<QLineEdit>("outputFile")->text(), QString::fromStdString(folder.Path("holiday.pdb")));
        QCOMPARE(Item<QLineEdit>("title")->text(), QStringLiteral("holiday"));
        QCOMPARE(Item<QLabel>("pictureSize")->text(), QStringLiteral("40 x 30"));
        QVERIFY(PanePicture());
        QCOMPARE(PanePicture()->GetWidth(), 40);
        QVERIFY(shown.empty());
    }

    void aStartFileThatIsNotAPictureIsRefused()
    {
        TempDir folder;
        const QString notes = QString::fromStdString(folder.Path("notes.txt"));
        WriteBytes(notes.toStdString(), {'h', 'i'});
        dlg = MakeDialog();
        dlg->SetStartFile(notes);
        dlg->show();
        QTRY_COMPARE(shown.size(), std::size_t{1});
        QVERIFY(shown.front().text.startsWith(QStringLiteral("Fail to open the input file\n") + notes));
        QVERIFY(Item<QLineEdit>("inputFile")->text().isEmpty());
        QCOMPARE(PanePicture(), nullptr);
    }

    void theSizeIsKeptBetweenRuns()
    {
        Open();
        QCOMPARE(Item<QComboBox>("size")->currentText(), QStringLiteral("Original size"));
        PickRow("size", 2);
        Close();
        QCOMPARE(Stored("Size").toInt(), 2);
        Open();
        QCOMPARE(Item<QComboBox>("size")->currentText(), QStringLiteral("Fit 320 x 320"));
        Close();
    }

    void aStoredSizeOutsideTheListReadsAsOriginal_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("past the end") << QVariant(3);
        QTest::newRow("negative") << QVariant(-1);
        QTest::newRow("not a number") << QVariant(QStringLiteral("big"));
    }

    void aStoredSizeOutsideTheListReadsAsOriginal()
    {
        QFETCH(QVariant, stored);
        Store("Size", stored);
        Open();
        QCOMPARE(Item<QComboBox>("size")->currentIndex(), 0);
        Close();
        QCOMPARE(Stored("Size").toInt(), 0);
    }

    // Stepping through the sizes with the arrow keys refits the picture each time and leaves
    // the focus on Size, so that the next key press goes on stepping.
    void sizeKeepsTheFocusWhenChangedWithTheArrowKeys()
    {
        TempDir folder;
        WriteBytes(folder.Path("wide.bmp"), Ramp(500, 300));
        Open();
        Choose(QString::fromStdString(folder.Path("wide.bmp")));
        auto* size = Item<QComboBox>("size");
        size->setFocus();
        QTRY_COMPARE(dlg->focusWidget(), size);
        // Too large at its own size, the picture starts fitted to 160 x 160.
        QCOMPARE(size->currentIndex(), 1);
        const std::vector<std::pair<Qt::Key, int>> steps = {
            {Qt::Key_Down, 320}, {Qt::Key_Up, 160}, {Qt::Key_Down, 320}};
        for (const auto& [key, width] : steps) {
            QTest::keyClick(dlg->focusWidget(), key);
            QTRY_VERIFY(PanePicture() && PanePicture()->GetWidth() == width);
            QTRY_COMPARE(dlg->focusWidget(), size);
        }
    }

    // The pane shows the fitted picture, the label the picture as it is and as it is written.
    void aFitSizeShowsTheFittedPictureAndItsOriginalSize()
    {
        TempDir folder;
        WriteBytes(folder.Path("wide.bmp"), Ramp(500, 300));
        Store("Size", 1);
        Open();
        Choose(QString::fromStdString(folder.Path("wide.bmp")));
        QCOMPARE(Item<QLabel>("pictureSize")->text(), QStringLiteral("500 x 300 \u2192 160 x 96"));
        QVERIFY(PanePicture());
        QCOMPARE(PanePicture()->GetWidth(), 160);
        QCOMPARE(PanePicture()->GetHeight(), 96);
        Click("preview");
        QCOMPARE(PanePicture()->GetWidth(), 160);
        QCOMPARE(PanePicture()->GetHeight(), 96);

        // The same picture is convertible once fitted, although at its original size it is not.
        const QString output = QString::fromStdString(folder.Path("wide.pdb"));
        Click("convert");
        QCOMPARE(shown.size(), std::size_t{1});
        QVERIFY(shown.front().text.startsWith(QStringLiteral("File is converted successfully")));
        shown.clear();
        PickRow("size", 0);
        QVERIFY(QFile::remove(output));
        Click("convert");
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown.front().text, QString::fromUtf8(kTooLargeChooseFitText));
        QVERIFY(!QFile::exists(output));
    }

    // A picture too large at its own size switches Size to the last fit size used (Fit
    // 160 x 160 at first start) and the pane says so; one that fits keeps Original size.
    void aLargePictureSwitchesToTheLastFitSize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QVariant>("storedFit");
        QTest::addColumn<int>("size");  // the row chosen afterwards
        QTest::addColumn<QString>("label");
        QTest::newRow("first start") << 720 << 477 << QVariant() << 1 << QStringLiteral("720 x 477 \u2192 160 x 106");
        QTest::newRow("last fit 320") << 720 << 477 << QVariant(2) << 2
                                      << QStringLiteral("720 x 477 \u2192 320 x 212");
        QTest::newRow("fits: stays") << 300 << 200 << QVariant(2) << 0 << QStringLiteral("300 x 200");
    }

    void aLargePictureSwitchesToTheLastFitSize()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QVariant, storedFit);
        QFETCH(int, size);
        QFETCH(QString, label);
        TempDir folder;
        WriteBytes(folder.Path("photo.bmp"), Ramp(width, height));
        if (storedFit.isValid())
            Store("FitSize", storedFit);
        Open();
        Choose(QString::fromStdString(folder.Path("photo.bmp")));
        QVERIFY(shown.empty());
        QCOMPARE(Item<QComboBox>("size")->currentIndex(), size);
        QCOMPARE(Item<QLabel>("pictureSize")->text(), label);
        const QString note = Item<CPreviewWnd>("previewPane")->GetNoteText();
        if (size == 0)
            QVERIFY2(!note.startsWith(QStringLiteral("Too large")), qPrintable(note));
        else
            QCOMPARE(note, QStringLiteral("Too large at its own size: fitted to %1 x %1").arg(size == 1 ? 160 : 320));
        // The pane shows the fitted picture, so the notice lies over it until the next change.
        QVERIFY(Item<CPreviewWnd>("previewPane")->GetImage() != nullptr);
        QCOMPARE(Item<CPreviewWnd>("previewPane")->GetBannerText(), size == 0 ? QString() : note);
        // It converts on the first try.
        Click("convert");
        QCOMPARE(shown.size(), std::size_t{1});
        QVERIFY(shown.front().text.startsWith(QStringLiteral("File is converted successfully")));
        Close();
        QCOMPARE(Stored("Size").toInt(), size);
        QCOMPARE(Stored("FitSize").toInt(), size == 0 ? storedFit.toInt() : size);
    }

    // "&Preview" at a size Convert would refuse gives Convert's refusal, not a preview.
    void previewRefusesWhatConvertRefuses()
    {
        TempDir folder;
        WriteBytes(folder.Path("photo.bmp"), Ramp(720, 477));
        Open();
        Choose(QString::fromStdString(folder.Path("photo.bmp")));
        PickRow("size", 0);
        shown.clear();
        Click("preview");
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown.front().text, QString::fromUtf8(kTooLargeChooseFitText));
        QCOMPARE(PanePicture(), nullptr);
    }

    void aShownPreviewFollowsTheOptionsAndKeepsItsPan()
    {
        TempDir folder;
        WriteBytes(folder.Path("big.bmp"), Ramp(400, 300));
        Open();
        Choose(QString::fromStdString(folder.Path("big.bmp")));
        // Before any preview the pane shows the picture as it is, and options change nothing.
        const CImageObject* source = PanePicture();
        PickRow("grayScale", 0);
        QCOMPARE(PanePicture(), source);

        Click("preview");
        const CImageObject* first = PanePicture();
        QVERIFY(first != source);
        QCOMPARE(ScreenGrays(*first), (std::set<int>{0, 255}));
        auto* pane = Item<CPreviewWnd>("previewPane");
        const QPoint start = pane->rect().center();
        QTest::mousePress(pane, Qt::LeftButton, {}, start);
        QTest::mouseMove(pane, start + QPoint(-40, -30));
        QTest::mouseRelease(pane, Qt::LeftButton, {}, start + QPoint(-40, -30));
        const QPoint panned = pane->GetOffset();

        PickRow("grayScale", 1);
        QVERIFY(PanePicture() != first);
        QCOMPARE(ScreenGrays(*PanePicture()), (std::set<int>{0, 85, 170, 255}));
        QCOMPARE(pane->GetOffset(), panned);

        QTest::mouseClick(Item<QRadioButton>("processNone"), Qt::LeftButton);

        WaitIdle();
        QCOMPARE(pane->GetOffset(), panned);
        const CImageObject* beforeGamma = PanePicture();
        auto* gamma = Item<QLineEdit>("gamma");
        gamma->setFocus();
        gamma->selectAll();
        QTest::keyClicks(gamma, QStringLiteral("0.5"));
        QTest::keyClick(gamma, Qt::Key_Return);
        WaitIdle();
        QVERIFY(PanePicture() != beforeGamma);

        // Another size gives another picture: shown centred.
        PickRow("size", 1);
        QCOMPARE(PanePicture()->GetWidth(), 160);
        QVERIFY(pane->GetOffset() != panned);
        QVERIFY(shown.size() <= 1);  // Return in the gamma box also presses "&Convert"
    }

    // A stage held back shows the busy state; no second command starts; a newer choice
    // supersedes the load in hand, whose picture is never shown; closing waits.
    void whileWorkRunsTheDialogIsBusyAndClosingWaits()
    {
        TempDir folder;
        WriteBytes(folder.Path("cat.bmp"), Ramp(64, 32));
        WriteBytes(folder.Path("dog.bmp"), Ramp(48, 16));
        Open();
        QSemaphore release;
        std::atomic<int> stages{0};
        workStages.Set([&] {
            ++stages;
            (void)release.tryAcquire(1, 10000);
        });
        bool busy = false, convertEnabled = true, previewEnabled = true, waitCursor = false, stillOpen = false;
        QString paneText;
        QTimer::singleShot(100, this, [&] {
            busy = dlg->IsBusy();
            convertEnabled = Item<QPushButton>("convert")->isEnabled();
            previewEnabled = Item<QPushButton>("preview")->isEnabled();
            waitCursor = QGuiApplication::overrideCursor() &&
                         QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
            paneText = Item<CPreviewWnd>("previewPane")->GetBusyText();
            // A second command, another choice and closing, all while the first stage waits.
            QTest::mouseClick(Item<QPushButton>("preview"), Qt::LeftButton);
            QTest::mouseClick(Item<QPushButton>("convert"), Qt::LeftButton);
            dlg->ChooseInputFile(QString::fromStdString(folder.Path("dog.bmp")));
            QTest::keyClick(dlg.get(), Qt::Key_Escape);
            stillOpen = dlg->isVisible();
            release.release(100);
        });
        Item<QComboBox>("grayScale")->setCurrentIndex(2);
        // The first choice is superseded: only the second one settles.
        QSignalSpy settled(dlg.get(), &CConvertDlg::inputChoiceSettled);
        dlg->ChooseInputFile(QString::fromStdString(folder.Path("cat.bmp")));
        QTRY_COMPARE_WITH_TIMEOUT(settled.size(), 1, 20000);
        QCOMPARE(settled.front().at(0).toBool(), true);

        QVERIFY(busy);
        QVERIFY(!convertEnabled);
        QVERIFY(!previewEnabled);
        QVERIFY(waitCursor);
        QCOMPARE(paneText, QStringLiteral("Loading\u2026"));
        QVERIFY(stillOpen);
        QVERIFY(shown.empty());
        // The close asked for meanwhile happens once the work is over, and saves as usual.
        QTRY_VERIFY(dlg->isHidden());
        QVERIFY(!dlg->IsBusy());
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        // The two loads, and nothing of Preview or Convert.
        QCOMPARE(stages.load(), 2);
        QCOMPARE(Item<QLineEdit>("inputFile")->text(), QString::fromStdString(folder.Path("dog.bmp")));
        QVERIFY(PanePicture());
        QCOMPARE(PanePicture()->GetWidth(), 48);
        QCOMPARE(settled.size(), 1);
        dlg.reset();
        QCOMPARE(Stored("GrayScale").toInt(), 2);
    }

    // Whichever of two loads ends first, the pane ends up with the picture chosen last, and
    // the dialog is idle only once that one is shown.
    void theLastChoiceWinsWhicheverLoadEndsFirst_data()
    {
        QTest::addColumn<bool>("olderEndsFirst");
        QTest::addColumn<bool>("dropped");  // the newer choice is a drop on the window
        QTest::newRow("older ends first") << true << false;
        QTest::newRow("newer ends first") << false << false;
        QTest::newRow("dropped, older ends first") << true << true;
        QTest::newRow("dropped, newer ends first") << false << true;
    }

    void theLastChoiceWinsWhicheverLoadEndsFirst()
    {
        QFETCH(bool, olderEndsFirst);
        QFETCH(bool, dropped);
        TempDir folder;
        WriteBytes(folder.Path("cat.bmp"), Ramp(64, 32));
        WriteBytes(folder.Path("dog.bmp"), Ramp(48, 16));
        Open();
        // Each load waits for its own release, in the order the loads began.
        QSemaphore gates[2];
        std::atomic<int> started{0};
        // Whatever the outcome, no worker is left waiting on a gate that goes.
        struct OpenGates {
            QSemaphore (&gates)[2];
            std::unique_ptr<CConvertDlg>& dialog;
            ~OpenGates()
            {
                gates[0].release(10);
                gates[1].release(10);
                dialog.reset();
            }
        } const openGates{gates, dlg};
        workStages.Set([&] {
            const int index = started.fetch_add(1);
            if (index < 2)
                (void)gates[index].tryAcquire(1, 10000);
        });
        QSignalSpy settled(dlg.get(), &CConvertDlg::inputChoiceSettled);
        dlg->ChooseInputFile(QString::fromStdString(folder.Path("cat.bmp")));
        QTRY_COMPARE(started.load(), 1);
        const QString dog = QString::fromStdString(folder.Path("dog.bmp"));
        if (dropped) {
            SendDrop({QUrl::fromLocalFile(dog)}, "previewPane");
        } else {
            dlg->ChooseInputFile(dog);
        }
        // With one worker thread the newer load starts only after the older one: then the
        // older one always ends first.
        gates[olderEndsFirst ? 0 : 1].release();
        QTest::qWait(50);
        if (olderEndsFirst) {
            // The older result is dropped; the newer one still loads.
            QVERIFY(dlg->IsBusy());
            QVERIFY(settled.isEmpty());
            QCOMPARE(PanePicture(), nullptr);
        }
        gates[olderEndsFirst ? 1 : 0].release();
        QTRY_COMPARE(started.load(), 2);
        WaitIdle();
        QTest::qWait(50);
        QCOMPARE(settled.size(), 1);
        QCOMPARE(Item<QLineEdit>("inputFile")->text(), QString::fromStdString(folder.Path("dog.bmp")));
        QVERIFY(PanePicture());
        QCOMPARE(PanePicture()->GetWidth(), 48);
        QVERIFY(shown.empty());
    }

    // The dialog deleted while its work runs waits for the worker, and nothing of that work
    // reaches it afterwards: no message, no crash.
    void deletingTheDialogMidWorkIsSafe_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("load") << QStringLiteral("load");
        QTest::newRow("preview") << QStringLiteral("preview");
        QTest::newRow("convert") << QStringLiteral("convert");
    }

    void deletingTheDialogMidWorkIsSafe()
    {
        QFETCH(QString, command);
        TempDir folder;
        const QString picture = QString::fromStdString(folder.Path("cat.bmp"));
        WriteBytes(picture.toStdString(), Ramp(64, 32));
        Open();
        if (command != QStringLiteral("load"))
            Choose(picture);
        std::atomic<bool> held{false};
        workStages.Set([&] {
            held = true;
            QThread::msleep(200);
        });
        if (command == QStringLiteral("load"))
            dlg->ChooseInputFile(picture);
        else
            QTest::mouseClick(Item<QPushButton>(qPrintable(command)), Qt::LeftButton);
        QTRY_VERIFY(held.load());
        QVERIFY(dlg->IsBusy());
        dlg.reset();
        // What the work's end would have posted to the dialog arrives now, if anything.
        QTest::qWait(50);
        QVERIFY(shown.empty());
    }

    // Memory that runs out in the middle of a command is told, and nothing is written.
    void anAllocationThatFailsIsReportedByEachCommand()
    {
        TempDir folder;
        const QString input = QString::fromStdString(folder.Path("cat.bmp"));
        const QString output = QString::fromStdString(folder.Path("cat.pdb"));
        WriteBytes(input.toStdString(), Ramp(16, 8));
        Open();
        Item<QLineEdit>("inputFile")->setText(input);
        Item<QLineEdit>("outputFile")->setText(output);
        Item<QLineEdit>("title")->setText(QStringLiteral("cat"));
        workStages.Set([] { throw std::bad_alloc(); });
        for (const char* command : {"preview", "convert"}) {
            Click(command);
            QCOMPARE(shown.size(), std::size_t{1});
            QCOMPARE(shown.front().text, QString::fromUtf8(kOutOfMemoryText));
            QCOMPARE(shown.front().caption, QStringLiteral("Error"));
            shown.clear();
            QVERIFY(!dlg->IsBusy());
        }
        QVERIFY(!QFile::exists(output));
        QCOMPARE(ChooseAndWait(input), 0);
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown.front().text, QString::fromUtf8(kOutOfMemoryText));
        // With memory back, the same commands work.
        workStages.Set({});
        shown.clear();
        Click("convert");
        QCOMPARE(shown.size(), std::size_t{1});
        QVERIFY(shown.front().text.startsWith(QStringLiteral("File is converted successfully")));
    }

    void controlsSayWhatTheyAreFor()
    {
        Store("Process", 1);
        Open();
        QStringList groups;
        for (const QGroupBox* group : dlg->findChildren<QGroupBox*>())
            groups.append(group->title());
        groups.sort();
        QCOMPARE(groups, (QStringList{"Enhancement", "HotSync"}));
        // Read-only boxes look read-only and say how they change.
        for (const char* id : {"inputFile", "outputFile"}) {
            auto* box = Item<QLineEdit>(id);
            QCOMPARE(box->palette().color(QPalette::Base), box->palette().color(QPalette::Window));
            QVERIFY(box->toolTip().contains(QStringLiteral("Browse")));
        }
        QVERIFY(Item<QLineEdit>("title")->toolTip().contains(QStringLiteral("31")));
        // Without "Auto Install" the user list is greyed out.
        QVERIFY(!Item<QComboBox>("user")->isEnabled());
        // Tab into the halftoning group lands on the checked button, and follows a new choice.
        Item<QComboBox>("grayScale")->setFocus();
        QTest::keyClick(dlg.get(), Qt::Key_Tab);
        QCOMPARE(dlg->focusWidget(), Item<QRadioButton>("processDither"));
        QTest::mouseClick(Item<QRadioButton>("processDiffusion"), Qt::LeftButton);
        WaitIdle();
        Item<QComboBox>("grayScale")->setFocus();
        QTest::keyClick(dlg.get(), Qt::Key_Tab);
        QCOMPARE(dlg->focusWidget(), Item<QRadioButton>("processDiffusion"));
    }

    // The title is stored in the handheld's character set, counted in characters.
    void theTitleIsStoredAsWindows1252()
    {
        TempDir folder;
        WriteBytes(folder.Path("cat.bmp"), Ramp(16, 8));
        Open();
        Choose(QString::fromStdString(folder.Path("cat.bmp")));
        Item<QLineEdit>("title")->setText(QStringLiteral("Caf\u00e9 \u20ac \u4e2d") + QString(25, QLatin1Char('x')));
        Click("convert");
        QCOMPARE(shown.size(), std::size_t{1});
        QVERIFY(shown.front().text.startsWith(QStringLiteral("File is converted successfully")));
        const std::vector<std::uint8_t> file = ReadBytes(folder.Path("cat.pdb"));
        QVERIFY(file.size() > 32);
        QCOMPARE(std::string(file.begin(), file.begin() + 8), std::string("Caf\xE9 \x80 ?"));
    }
};

QTEST_MAIN(ConvertDlgWorkTest)
#include "convert_dlg_work_test.moc"
