#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/convert_dlg.h"
#include "app/dialog_harness.h"
#include "app/message_box.h"
#include "app/preview_wnd.h"
#include "support/fixtures/picture_writers.h"
#include "support/test_env.h"

namespace {

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every file below `root`, relative to it: a queued copy anywhere else shows up here.
QStringList FilesBelow(const QString& root)
{
    QStringList files;
    const QDir base(root);
    QStringList pending{root};
    while (!pending.isEmpty()) {
        const QString folder = pending.takeFirst();
        for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (entry.isDir())
                pending.append(entry.filePath());
            else
                files.append(base.relativeFilePath(entry.filePath()));
        }
    }
    files.sort();
    return files;
}

}  // namespace

// The dialog with a folder install aide: every case gets a HotSync folder whose subfolders are
// the users "Ann", "bob" and "Carl" (listed in that order, case aside), a settings store of
// its own, and message boxes answered by the test.
class ConvertDlgHotSyncTest : public QObject, private CDialogHarness {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> hotSync;

    QComboBox* Users() const { return Item<QComboBox>("user"); }
    QStringList UserNames() const
    {
        QStringList names;
        for (int i = 0; i < Users()->count(); ++i)
            names.append(Users()->itemText(i));
        return names;
    }


    std::vector<QString> Texts() const
    {
        std::vector<QString> texts;
        for (const MessageBoxRequest& request : shown)
            texts.push_back(request.text);
        return texts;
    }

private slots:
    void initTestCase()
    {
        UseOwnSettingsAndRecordMessages();
    }

    void init()
    {
        StartClean();
        // The small pictures here are larger compressed; without compression the success
        // line has nothing to say about it.
        Store("Compress", 0);
        hotSync = std::make_unique<QTemporaryDir>();
        QVERIFY(hotSync->isValid());
        for (const char* user : {"Carl", "bob", "Ann"})
            QVERIFY(QDir(hotSync->path()).mkdir(user));
        qputenv("QUILLMARK_INSTALL_AIDE", ("folder:" + hotSync->path()).toLocal8Bit());
    }

    void cleanup()
    {
        dlg.reset();
        hotSync.reset();
    }

    // The saved "User" is a position in the aide's list; one outside it selects nobody, and
    // closing keeps it then, as nobody chose another.
    void savedUserSelectsByPosition_data()
    {
        QTest::addColumn<QVariant>("saved");
        QTest::addColumn<int>("selected");
        QTest::newRow("nothing saved: the first user") << QVariant() << 0;
        QTest::newRow("second user") << QVariant(1) << 1;
        QTest::newRow("past the end") << QVariant(5) << -1;
        QTest::newRow("none saved") << QVariant(-1) << -1;
    }

    void savedUserSelectsByPosition()
    {
        QFETCH(QVariant, saved);
        QFETCH(int, selected);
        if (saved.isValid())
            Store("User", saved);
        Open();
        QCOMPARE(UserNames(), QStringList({"Ann", "bob", "Carl"}));
        QCOMPARE(Users()->currentIndex(), selected);
        QVERIFY(Item<QCheckBox>("install")->isEnabled());
        Close();
        QCOMPARE(Stored("User").toInt(), selected >= 0 ? selected : saved.toInt());

        // A choice made in the dialog is the one found next time.
        Open();
        Users()->setCurrentIndex(2);
        Close();
        Open();
        QCOMPARE(Users()->currentText(), QStringLiteral("Carl"));
    }

    // The saved "UserName" chooses the user wherever the list puts it now; a name no longer
    // listed chooses nobody, the pane says so, and closing keeps the name and row as stored
    // (only a person's choice changes them). "User" is still written as the row, and a file
    // with only "User" chooses by the row as before (savedUserSelectsByPosition).
    void savedUserNameSelectsByName_data()
    {
        QTest::addColumn<QVariant>("savedRow");
        QTest::addColumn<QString>("savedName");
        QTest::addColumn<int>("selected");
        QTest::newRow("the name's row moved") << QVariant(2) << "bob" << 1;
        QTest::newRow("no row saved") << QVariant() << "Carl" << 2;
        QTest::newRow("the name is gone, the row is not") << QVariant(0) << "Zo\u00eb M\u00fcller" << -1;
        QTest::newRow("names differ in case") << QVariant(1) << "BOB" << -1;
    }

    void savedUserNameSelectsByName()
    {
        QFETCH(QVariant, savedRow);
        QFETCH(QString, savedName);
        QFETCH(int, selected);
        if (savedRow.isValid())
            Store("User", savedRow);
        Store("UserName", savedName);
        Store("Install", 1);
        Open();
        QCOMPARE(Users()->currentIndex(), selected);
        const QString note = Item<CPreviewWnd>("previewPane")->GetNoteText();
        QCOMPARE(note.contains(savedName), selected < 0);
        QVERIFY(Item<QCheckBox>("install")->isChecked());
        const QString chosen = Users()->currentText();
        Close();
        QCOMPARE(Stored("User").toInt(), selected >= 0 ? selected : savedRow.toInt());
        QCOMPARE(Stored("UserName").toString(), selected >= 0 ? chosen : savedName);
    }

    // The case that lost pictures: a user added before the chosen one in the list.
    void aUserAddedBeforeKeepsTheChosenOne()
    {
        Open();
        Users()->setCurrentIndex(2);
        Close();
        QCOMPARE(Stored("User").toInt(), 2);
        QCOMPARE(Stored("UserName").toString(), QStringLiteral("Carl"));
        QVERIFY(QDir(hotSync->path()).mkdir("Aaron"));
        Open();
        QCOMPARE(UserNames(), QStringList({"Aaron", "Ann", "bob", "Carl"}));
        QCOMPARE(Users()->currentText(), QStringLiteral("Carl"));
        QVERIFY(Item<CPreviewWnd>("previewPane")->GetNoteText().isEmpty());

        // Choosing nobody saves no name, and the next start chooses nobody by the row.
        Users()->setCurrentIndex(-1);
        Close();
        QCOMPARE(Stored("User").toInt(), -1);
        QVERIFY(!Stored("UserName").isValid());
        Open();
        QCOMPARE(Users()->currentIndex(), -1);
        QVERIFY(Item<CPreviewWnd>("previewPane")->GetNoteText().isEmpty());
    }

    void theListIsReadOncePerRun()
    {
        Open();
        QVERIFY(QDir(hotSync->path()).mkdir("Dora"));
        QCOMPARE(UserNames(), QStringList({"Ann", "bob", "Carl"}));
        Close();
        Open();
        QCOMPARE(UserNames(), QStringList({"Ann", "bob", "Carl", "Dora"}));
    }

    // A mistyped aide lists nobody rather than the default folder's users, says why in the
    // pane and on the list, and keeps the stored user for when the setting is mended.
    void anUnknownAideListsNobodyAndSaysWhy()
    {
        qputenv("QUILLMARK_INSTALL_AIDE", "foldr");
        Store("User", 1);
        Store("UserName", QStringLiteral("bob"));
        Open();
        QCOMPARE(Users()->count(), 0);
        QVERIFY(!Users()->isEnabled());
        QVERIFY(!Item<QCheckBox>("install")->isEnabled());
        const QString why = QStringLiteral("QUILLMARK_INSTALL_AIDE: unknown install aide 'foldr' (accepted: ");
        const QString note = Item<CPreviewWnd>("previewPane")->GetNoteText();
        QVERIFY2(note.startsWith(why) && note.endsWith(QLatin1Char(')')), qPrintable(note));
        QCOMPARE(Users()->toolTip(), note);
        Close();
        QCOMPARE(Stored("User").toInt(), 1);
        QCOMPARE(Stored("UserName").toString(), QStringLiteral("bob"));
    }

    void withoutUsersAutoInstallIsDisabledButKeepsItsState()
    {
        for (const char* user : {"Carl", "bob", "Ann"})
            QVERIFY(QDir(hotSync->path()).rmdir(user));
        Store("Install", 1);
        Open();
        QCOMPARE(Users()->count(), 0);
        QVERIFY(!Item<QCheckBox>("install")->isEnabled());
        QVERIFY(Item<QCheckBox>("install")->isChecked());
        // The greyed list and the pane say where users come from: a folder in this one.
        const QString where = QStringLiteral("Each folder in ") + hotSync->path();
        QVERIFY2(Users()->toolTip().startsWith(where), qPrintable(Users()->toolTip()));
        QVERIFY2(Item<CPreviewWnd>("previewPane")->GetNoteText().startsWith(where),
                 qPrintable(Item<CPreviewWnd>("previewPane")->GetNoteText()));
        Close();
        QCOMPARE(Stored("Install").toInt(), 1);
    }

    // What "&Convert" queues, and what it tells the person, for each state of "Auto Install",
    // the user list and the output.
    void convertQueuesTheWrittenFile_data()
    {
        QTest::addColumn<bool>("install");
        QTest::addColumn<QVariant>("savedUser");
        QTest::addColumn<QString>("removeFolder");  // a user folder that goes after the list was read
        QTest::addColumn<QString>("outputName");
        QTest::addColumn<QString>("queuedFor");  // "" when no copy may appear
        QTest::addColumn<QStringList>("messages");
        const QString success = QStringLiteral("File is converted successfully");
        const QString notWritten = QStringLiteral("Fail to write the output file");
        QTest::newRow("unchecked never queues") << false << QVariant(1) << "" << "cat.pdb" << "" << QStringList{success};
        QTest::newRow("checked queues for the chosen user")
            << true << QVariant(1) << "" << "cat.pdb" << "bob" << QStringList{success};
        QTest::newRow("checked with nobody selected: refused before writing")
            << true << QVariant(5) << "" << "cat.pdb" << "" << QStringList{QStringLiteral("Choose the HotSync user")};
        // One error box says what failed, with the folder and the reason, and never that the
        // conversion succeeded.
        QTest::newRow("the user's folder has gone")
            << true << QVariant(1) << "bob" << "cat.pdb" << "" << QStringList{QStringLiteral("Fail to queue the file for HotSync")};
        QTest::newRow("nothing written, nothing queued")
            << true << QVariant(1) << "" << "missing/cat.pdb" << "" << QStringList{notWritten};
    }

    void convertQueuesTheWrittenFile()
    {
        QFETCH(bool, install);
        QFETCH(QVariant, savedUser);
        QFETCH(QString, removeFolder);
        QFETCH(QString, outputName);
        QFETCH(QString, queuedFor);
        QFETCH(QStringList, messages);
        TempDir work;
        WriteBytes(work.Path("cat.bmp"), MakeBmp24(12, 8, [](int x, int y) {
                       const auto level = static_cast<std::uint8_t>(20 * x + 10 * y);
                       return Rgb{level, level, level};
                   }));
        const QString output = QString::fromStdString(work.Path(outputName.toStdString()));
        Store("Install", install ? 1 : 0);
        Store("User", savedUser);
        Open();
        if (!removeFolder.isEmpty())
            QVERIFY(QDir(hotSync->filePath(removeFolder)).removeRecursively());
        Item<QLineEdit>("inputFile")->setText(QString::fromStdString(work.Path("cat.bmp")));
        Item<QLineEdit>("outputFile")->setText(output);
        Item<QLineEdit>("title")->setText(QStringLiteral("cat"));
        QTest::mouseClick(Item<QPushButton>("convert"), Qt::LeftButton);
        WaitIdle();

        // The first lines are the converter's texts; the second lines say what was done.
        std::vector<QString> firstLines;
        for (const QString& text : Texts())
            firstLines.push_back(text.section(QLatin1Char('\n'), 0, 0));
        QCOMPARE(firstLines, std::vector<QString>(messages.begin(), messages.end()));
        const QString success = QStringLiteral("File is converted successfully\nWritten to ") + output;
        if (!removeFolder.isEmpty()) {
            QCOMPARE(Texts().back(), QStringLiteral("Fail to queue the file for HotSync\n") + output +
                                         QStringLiteral(": converted, but not queued for ") + removeFolder +
                                         QStringLiteral(": ") + hotSync->filePath(removeFolder) + QStringLiteral(": ") +
                                         QString::fromLocal8Bit(std::strerror(ENOENT)));
        } else if (messages.back().startsWith(QStringLiteral("File is")))
            QCOMPARE(Texts().back(), queuedFor.isEmpty() ? success
                                                         : success + QStringLiteral(", queued for the HotSync user ") +
                                                               queuedFor);
        for (const MessageBoxRequest& request : shown) {
            const bool failure = !request.text.startsWith(QStringLiteral("File is converted successfully"));
            QVERIFY(!failure || !request.text.contains(QStringLiteral("successfully")));
            QCOMPARE(request.caption, failure ? QStringLiteral("Error") : QStringLiteral("Convert"));
            QCOMPARE(request.icon, failure ? MessageIcon::kError : MessageIcon::kInformation);
        }
        if (messages.front() == QStringLiteral("Choose the HotSync user")) {
            QVERIFY(!QFile::exists(output));
            QCOMPARE(dlg->focusWidget(), Users());
        }
        if (queuedFor.isEmpty()) {
            QCOMPARE(FilesBelow(hotSync->path()), QStringList());
        } else {
            QCOMPARE(FilesBelow(hotSync->path()), QStringList{queuedFor + "/cat.pdb"});
            QCOMPARE(ReadFile(hotSync->filePath(queuedFor + "/cat.pdb")), ReadFile(output));
        }
    }

    // A HotSync that cannot be reached (a mistyped aide, a card not mounted) is named when
    // Convert writes, with the setting or the folder and the system's reason, for one picture
    // and in a batch's summary; the picture is written, and never called a success.
    void anUnreachableQueueIsNamed_data()
    {
        QTest::addColumn<QString>("aide");  // "" keeps the HotSync folder, which then goes
        QTest::addColumn<bool>("batch");
        QTest::addColumn<QString>("reason");  // what the line ends with; FOLDER is the HotSync folder
        const QString gone = QStringLiteral("FOLDER: ") + QString::fromLocal8Bit(std::strerror(ENOENT));
        QTest::newRow("card removed, one picture") << "" << false << gone;
        QTest::newRow("card removed, a batch") << "" << true << gone;
        QTest::newRow("mistyped aide, one picture")
            << "foldr" << false << "QUILLMARK_INSTALL_AIDE: unknown install aide 'foldr'";
        QTest::newRow("mistyped aide, a batch") << "foldr" << true << "QUILLMARK_INSTALL_AIDE: unknown install aide 'foldr'";
    }

    void anUnreachableQueueIsNamed()
    {
        QFETCH(QString, aide);
        QFETCH(bool, batch);
        QFETCH(QString, reason);
        TempDir work;
        const QStringList names = batch ? QStringList{"a", "b"} : QStringList{"a"};
        QStringList inputs;
        for (const QString& name : names) {
            inputs.append(QString::fromStdString(work.Path(name.toStdString() + ".bmp")));
            WriteBytes(inputs.back().toStdString(), MakeBmp24(8, 8, [](int x, int) {
                           return x < 4 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
                       }));
        }
        if (!aide.isEmpty())
            qputenv("QUILLMARK_INSTALL_AIDE", aide.toLocal8Bit());
        Store("Install", 1);
        Store("User", 1);
        Open();
        const QString folder = hotSync->path();
        if (aide.isEmpty())
            QVERIFY(QDir(folder).removeRecursively());
        QCOMPARE(ChooseAndWait(inputs), 1);
        QTest::mouseClick(Item<QPushButton>("convert"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.empty(), 20000);
        WaitIdle();
        QCOMPARE(shown.size(), std::size_t{1});
        const MessageBoxRequest& told = shown.front();
        QVERIFY2(!told.text.contains(QStringLiteral("successfully")), qPrintable(told.text));
        QStringList lines = batch ? told.details : QStringList{told.text.section(QLatin1Char('\n'), 1)};
        QCOMPARE(lines.size(), names.size());
        const QString ending = QString(reason).replace(QStringLiteral("FOLDER"), folder);
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString output = QString::fromStdString(work.Path(names[i].toStdString() + ".pdb"));
            QVERIFY(QFile::exists(output));
            QVERIFY2(lines[i].startsWith(output + QStringLiteral(": converted, but not queued for ")), qPrintable(lines[i]));
            QVERIFY2(lines[i].contains(ending), qPrintable(lines[i]));
        }
        if (batch)
            QVERIFY2(told.text.startsWith(QStringLiteral("2 of 2 pictures written.")), qPrintable(told.text));
        else
            QCOMPARE(told.text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Fail to queue the file for HotSync"));
    }

    // A second conversion under the same title (the name the handheld knows it by)
    // replaces the queued copy with the new file.
    void aNewConversionReplacesTheQueuedCopy()
    {
        TempDir work;
        WriteBytes(work.Path("cat.bmp"), MakeBmp24(12, 8, [](int x, int) {
                       return x < 6 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
                   }));
        Store("Install", 1);
        Store("User", 2);
        Open();
        Item<QLineEdit>("inputFile")->setText(QString::fromStdString(work.Path("cat.bmp")));
        Item<QLineEdit>("outputFile")->setText(QString::fromStdString(work.Path("cat.pdb")));
        Item<QLineEdit>("title")->setText(QStringLiteral("cat"));
        QTest::mouseClick(Item<QPushButton>("convert"), Qt::LeftButton);
        WaitIdle();
        const QByteArray first = ReadFile(hotSync->filePath("Carl/cat.pdb"));
        Item<QComboBox>("grayScale")->setCurrentIndex(2);
        QTest::mouseClick(Item<QPushButton>("convert"), Qt::LeftButton);
        WaitIdle();

        QCOMPARE(Texts(), std::vector<QString>(2, QStringLiteral("File is converted successfully\nWritten to ") +
                                                      QString::fromStdString(work.Path("cat.pdb")) +
                                                      QStringLiteral(", queued for the HotSync user Carl")));
        const QByteArray second = ReadFile(hotSync->filePath("Carl/cat.pdb"));
        QVERIFY(second != first);
        QCOMPARE(second, ReadFile(QString::fromStdString(work.Path("cat.pdb"))));
        QCOMPARE(FilesBelow(hotSync->path()), QStringList{"Carl/cat.pdb"});
    }

    // A second picture made under a name already queued from another file asks first: No
    // (the default) keeps both, the new one under a name of its own; Yes replaces.
    void aNameQueuedFromAnotherFileIsAskedAbout_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No keeps both") << false;
        QTest::newRow("Yes replaces") << true;
    }

    void aNameQueuedFromAnotherFileIsAskedAbout()
    {
        QFETCH(bool, yes);
        TempDir one;
        TempDir two;
        WriteBytes(one.Path("cat.bmp"), MakeBmp24(12, 8, [](int x, int) {
                       return x < 6 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
                   }));
        WriteBytes(two.Path("cat.bmp"), MakeBmp24(12, 8, [](int, int y) {
                       return y < 4 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
                   }));
        std::vector<QString> questions;
        ask.answer = [&](const MessageBoxRequest& request) {
            questions.push_back(request.text);
            return yes;
        };
        Store("Install", 1);
        Store("User", 2);
        Open();
        for (const TempDir* folder : {&one, &two}) {
            Item<QLineEdit>("inputFile")->setText(QString::fromStdString(folder->Path("cat.bmp")));
            Item<QLineEdit>("outputFile")->setText(QString::fromStdString(folder->Path("cat.pdb")));
            Item<QLineEdit>("title")->setText(QStringLiteral("cat"));
            QTest::mouseClick(Item<QPushButton>("convert"), Qt::LeftButton);
            WaitIdle();
        }
        ask.answer = {};
        QCOMPARE(questions.size(), std::size_t{1});
        QVERIFY2(questions.front().contains(QStringLiteral("cat")), qPrintable(questions.front()));
        const QStringList queued = FilesBelow(hotSync->path());
        const QByteArray second = ReadFile(QString::fromStdString(two.Path("cat.pdb")));
        if (yes) {
            QCOMPARE(queued, QStringList{"Carl/cat.pdb"});
            QCOMPARE(ReadFile(hotSync->filePath("Carl/cat.pdb")), second);
        } else {
            QCOMPARE(queued.size(), 2);
            QCOMPARE(ReadFile(hotSync->filePath("Carl/cat.pdb")), ReadFile(QString::fromStdString(one.Path("cat.pdb"))));
            QVERIFY(queued.contains(QStringLiteral("Carl/cat.pdb")));
        }
    }
};

QTEST_MAIN(ConvertDlgHotSyncTest)
#include "convert_dlg_hotsync_test.moc"
