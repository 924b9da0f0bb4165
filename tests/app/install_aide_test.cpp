/*
 * Tests the install aides that OpenInstallAide builds: a folder aide that copies a file into one
 * subfolder per user, a J-Pilot aide that appends absolute paths to .jpilot/jpilot.install and
 * takes its one user from jpilot.rc, and an aide with no users. They also test the order in which
 * the aide is chosen: the environment variable, then the settings, then whether a .jpilot folder
 * exists. initTestCase points settings, XDG_DATA_HOME and HOME into a sandbox once. init empties
 * the environment, the settings and the work folder before each test. FilesBelow snapshots prove
 * that a refused install writes nothing anywhere.
 */
#include "app/install_aide.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed QVERIFY or QCOMPARE here returns from this helper, not from the calling test,
    // though the failure is still recorded.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    // Comparing the written count with the size makes a short write fail the test.
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // A sentinel instead of an empty array keeps an unreadable file from matching an expected
    // empty content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void MakeFolder(const QString& path)
{
    // mkpath also creates missing parents and succeeds when the folder already exists.
    QVERIFY2(QDir().mkpath(path), qPrintable(path));
}

QStringList UsersOf(const CInstallAide& aide)
{
    QStringList users;
    for (int i = 0; i < aide.GetUserCount(); ++i)
        users.append(aide.GetUserName(i));
    return users;
}

std::unique_ptr<CInstallAide> OpenWithEnvironment(const QString& value)
{
    // Set before opening because the choice of aide is read when it is opened, and the environment
    // outranks the settings.
    qputenv("QUILLMARK_INSTALL_AIDE", value.toLocal8Bit());
    return OpenInstallAide();
}

// Every file below `root`, relative to it, so a test sees anything written where it should not be.
QStringList FilesBelow(const QString& root)
{
    QStringList files;
    const QDir base(root);
    // Hidden entries are listed so that dotted temporary files left behind show up; NoDotAndDotDot
    // keeps the walk from revisiting folders.
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden;
    QStringList pending{root};
    while (!pending.isEmpty()) {
        const QString folder = pending.takeFirst();
        for (const QFileInfo& entry : QDir(folder).entryInfoList(filters, QDir::Name)) {
            files.append(base.relativeFilePath(entry.filePath()));
            // Linked folders are listed but not entered, so the walk cannot loop or leave the
            // root.
            if (entry.isDir() && !entry.isSymLink())
                pending.append(entry.filePath());
        }
    }
    // Sorting makes the breadth-first walk order irrelevant to comparisons.
    files.sort();
    return files;
}

}  // namespace

class InstallAideTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox.isValid());
        // Settings, the user's data folder and the home folder all live in the sandbox.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, sandbox.filePath("config"));
        // Both formats are redirected so the settings land in the sandbox whichever format
        // QSettings uses.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, sandbox.filePath("config"));
        // The default folder root is derived from this, as {D}/Fernhollow/Quillmark/HotSync in the
        // choice tests.
        qputenv("XDG_DATA_HOME", sandbox.filePath("data").toLocal8Bit());
        // DefaultJpilotHome falls back to HOME when JPILOT_HOME is unset.
        qputenv("HOME", sandbox.filePath("home").toLocal8Bit());
        MakeFolder(sandbox.filePath("home"));
    }

    void init()
    {
        // Both variables are cleared so a value set by an earlier test cannot pick the aide or the
        // J-Pilot home.
        qunsetenv("QUILLMARK_INSTALL_AIDE");
        qunsetenv("JPILOT_HOME");
        QSettings settings(QStringLiteral("Fernhollow"), QStringLiteral("Quillmark"));
        // Uses the same organization and application names the aide reads, so no backend or root
        // survives from an earlier test.
        settings.clear();
        // removeRecursively deletes the folder itself, so it is made again on the next line.
        QVERIFY(QDir(work.path()).removeRecursively());
        MakeFolder(work.path());
    }

    void FolderListsSubfoldersInCaseInsensitiveOrder()
    {
        const QString root = work.filePath("hotsync");
        // Two names differ only by case, and ".trash" is hidden and must not count as a user.
        for (const char* user : {"bob", "Alice", "carol", "Bob", "Zed", "alan", ".trash"})
            MakeFolder(root + "/" + user);
        // A plain file in the root is not a user.
        WriteFile(root + "/zed.pdb", "not a user");

        const auto aide = OpenWithEnvironment("folder:" + root);
        // Case-insensitive order; ".trash" and zed.pdb are left out, and "Bob" and "bob" both
        // stay.
        QCOMPARE(UsersOf(*aide), (QStringList{"alan", "Alice", "Bob", "bob", "carol", "Zed"}));
        QCOMPARE(aide->GetUserName(-1), QString());
        // Six users, so index 6 is one past the end and yields an empty name, as -1 does.
        QCOMPARE(aide->GetUserName(6), QString());
        QCOMPARE(aide->GetLocation(), root);
    }

    void FolderQueuesACopyAndReplacesIt()
    {
        const QString root = work.filePath("hotsync");
        MakeFolder(root + "/Alice");
        MakeFolder(root + "/Bob");
        const QString source = work.filePath("cat.pdb");
        WriteFile(source, "first");

        const auto aide = OpenWithEnvironment("folder:" + root);
        // 1 means the file was queued, copied under its own file name into the user's folder.
        QCOMPARE(aide->InstallFile("Alice", source), 1);
        QCOMPARE(ReadFile(root + "/Alice/cat.pdb"), QByteArray("first"));

        // A second queueing replaces the older copy and leaves no temporary file behind.
        WriteFile(source, "second, and longer");
        QCOMPARE(aide->InstallFile("Alice", source), 1);
        QCOMPARE(ReadFile(root + "/Alice/cat.pdb"), QByteArray("second, and longer"));
        // Only the final copy remains in Alice; no temporary file is left and Bob is untouched.
        QCOMPARE(FilesBelow(root), (QStringList{"Alice", "Alice/cat.pdb", "Bob"}));
        // The source stays in place and unchanged.
        QCOMPARE(ReadFile(source), QByteArray("second, and longer"));
    }

    void FolderRefusesWhatItCannotQueue_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("source");  // relative to the work folder
        QTest::newRow("unknown user") << "Zed" << "cat.pdb";
        QTest::newRow("no user selected") << "" << "cat.pdb";
        // User names that climb or contain separators are refused even when they would resolve to
        // a real folder, as "Alice/../Bob" does.
        QTest::newRow("parent folder") << ".." << "cat.pdb";
        QTest::newRow("climbs out") << "../outside" << "cat.pdb";
        QTest::newRow("reaches another user") << "Alice/../Bob" << "cat.pdb";
        QTest::newRow("backslash") << "Alice\\x" << "cat.pdb";
        QTest::newRow("missing file") << "Alice" << "gone.pdb";
        // The source "outside" is a folder, not a file.
        QTest::newRow("a folder as the file") << "Alice" << "outside";
        // Alice/taken.pdb exists as a folder, so the copy has nowhere to go.
        QTest::newRow("target name taken by a folder") << "Alice" << "taken.pdb";
    }

    void FolderRefusesWhatItCannotQueue()
    {
        QFETCH(QString, user);
        QFETCH(QString, source);
        const QString root = work.filePath("hotsync");
        // mkpath creates Alice and a folder named taken.pdb inside it.
        MakeFolder(root + "/Alice/taken.pdb");
        MakeFolder(root + "/Bob");
        MakeFolder(work.filePath("outside"));
        WriteFile(work.filePath("cat.pdb"), "cat");
        WriteFile(work.filePath("taken.pdb"), "taken");
        // The whole work folder is snapshotted, not only the root, so a write outside the user
        // folders is caught too.
        const QStringList before = FilesBelow(work.path());

        const auto aide = OpenWithEnvironment("folder:" + root);
        // 0 means refused.
        QCOMPARE(aide->InstallFile(user, work.filePath(source)), 0);
        QCOMPARE(FilesBelow(work.path()), before);
    }

    void FolderWithoutUsableUsers_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("missing root") << "missing";
        QTest::newRow("empty root") << "empty";
        QTest::newRow("root is a file") << "file";
        QTest::newRow("user entry is a file") << "user-file";
    }

    void FolderWithoutUsableUsers()
    {
        QFETCH(QString, layout);
        const QString root = work.filePath("hotsync");
        if (layout == "empty" || layout == "user-file")
            MakeFolder(root);
        if (layout == "file")
            WriteFile(root, "root");
        if (layout == "user-file")
            WriteFile(root + "/Alice", "user");
        const QString source = work.filePath("cat.pdb");
        WriteFile(source, "cat");
        const QStringList before = FilesBelow(work.path());

        const auto aide = OpenWithEnvironment("folder:" + root);
        // A missing root, an empty root, a root that is a file, and user entries that are files
        // all yield zero users.
        QCOMPARE(aide->GetUserCount(), 0);
        QCOMPARE(aide->InstallFile("Alice", source), 0);
        QCOMPARE(FilesBelow(work.path()), before);
    }

    void JpilotUserComesFromItsRcFile_data()
    {
        QTest::addColumn<bool>("hasRc");
        QTest::addColumn<QByteArray>("rc");
        QTest::addColumn<QString>("user");
        QTest::newRow("user line") << true << QByteArray("jpilotrc 2\nuser Fred Flint\nuser_id 7\n") << "Fred Flint";
        // CRLF endings and a tab separator are accepted, and the key user_id does not count as
        // user.
        QTest::newRow("tab, after a longer key") << true << QByteArray("user_id 7\r\nuser\tWilma\r\n") << "Wilma";
        // Without a usable user line, the single user is named J-Pilot.
        QTest::newRow("no user line") << true << QByteArray("pc_id 3\n") << "J-Pilot";
        QTest::newRow("empty user") << true << QByteArray("user \n") << "J-Pilot";
        QTest::newRow("no rc file") << false << QByteArray() << "J-Pilot";
    }

    void JpilotUserComesFromItsRcFile()
    {
        QFETCH(bool, hasRc);
        QFETCH(QByteArray, rc);
        QFETCH(QString, user);
        const QString home = work.filePath("jhome");
        MakeFolder(home + "/.jpilot");
        if (hasRc)
            WriteFile(home + "/.jpilot/jpilot.rc", rc);

        const auto aide = OpenWithEnvironment("jpilot:" + home);
        QCOMPARE(UsersOf(*aide), QStringList{user});
        // The location is the .jpilot folder, not the home folder.
        QCOMPARE(aide->GetLocation(), home + "/.jpilot");
    }

    void JpilotListsEachAbsolutePathOnce()
    {
        const QString home = work.filePath("jhome");
        MakeFolder(home + "/.jpilot");
        const QString list = home + "/.jpilot/jpilot.install";
        // The list lacks a final line break, so the aide must add one before appending its own
        // entry.
        WriteFile(list, "/elsewhere/a.prc");  // no final line break
        WriteFile(work.filePath("cat.pdb"), "cat");
        WriteFile(work.filePath("dog.pdb"), "dog");

        const auto aide = OpenWithEnvironment("jpilot:" + home);
        const QString previous = QDir::currentPath();
        // The relative "cat.pdb" resolves against the current folder, so that folder is set to the
        // work folder. The next two lines restore it before any check can return early.
        QVERIFY(QDir::setCurrent(work.path()));
        const int first = aide->InstallFile("J-Pilot", "cat.pdb");
        // The same file named by its absolute path is accepted again but listed only once.
        const int again = aide->InstallFile("J-Pilot", work.filePath("cat.pdb"));
        QVERIFY(QDir::setCurrent(previous));
        QCOMPARE(first, 1);
        QCOMPARE(again, 1);
        QCOMPARE(aide->InstallFile("J-Pilot", work.filePath("dog.pdb")), 1);
        // Only the J-Pilot user is accepted.
        QCOMPARE(aide->InstallFile("Somebody", work.filePath("dog.pdb")), 0);

        // Entries are absolute paths in the local 8-bit file name encoding, each ending in a line
        // break.
        const QByteArray expected = "/elsewhere/a.prc\n" + QFile::encodeName(work.filePath("cat.pdb")) + "\n" +
                                    QFile::encodeName(work.filePath("dog.pdb")) + "\n";
        QCOMPARE(ReadFile(list), expected);
    }

    void JpilotFailures_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("users");
        // No user exists without a .jpilot folder. With one, the single user exists even where the
        // install later fails.
        QTest::newRow("no .jpilot folder") << "none" << "cat.pdb" << 0;
        QTest::newRow(".jpilot is a file") << "file" << "cat.pdb" << 0;
        QTest::newRow("install list is a folder") << "list-folder" << "cat.pdb" << 1;
        QTest::newRow("missing file") << "ok" << "gone.pdb" << 1;
        // A path containing a line break would split the line-based list, so it is refused.
        QTest::newRow("line break in the path") << "ok" << "two\nlines.pdb" << 1;
    }

    void JpilotFailures()
    {
        QFETCH(QString, layout);
        QFETCH(QString, file);
        QFETCH(int, users);
        const QString home = work.filePath("jhome");
        MakeFolder(home);
        if (layout == "file")
            WriteFile(home + "/.jpilot", "x");
        if (layout == "ok" || layout == "list-folder")
            MakeFolder(home + "/.jpilot");
        if (layout == "list-folder")
            MakeFolder(home + "/.jpilot/jpilot.install");
        WriteFile(work.filePath("cat.pdb"), "cat");
        // Both sources exist in every row, so only the named file differs between rows.
        WriteFile(work.filePath("two\nlines.pdb"), "two");
        const QStringList before = FilesBelow(work.path());

        const auto aide = OpenWithEnvironment("jpilot:" + home);
        QCOMPARE(aide->GetUserCount(), users);
        QCOMPARE(aide->InstallFile("J-Pilot", work.filePath(file)), 0);
        QCOMPARE(FilesBelow(work.path()), before);
    }

    void NoneHasNoUsers()
    {
        WriteFile(work.filePath("cat.pdb"), "cat");
        // "none" gives an aide with no users and no location.
        const auto aide = OpenWithEnvironment("none");
        QCOMPARE(aide->GetUserCount(), 0);
        QCOMPARE(aide->InstallFile("", work.filePath("cat.pdb")), 0);
        QCOMPARE(aide->GetLocation(), QString());
    }

    void ChoiceEnvironmentThenSettingsThenMachine_data()
    {
        // {A} and {B} are folders, {J} a home whose .jpilot exists when jpilot is true,
        // {D} the user's data folder. "-" leaves a value unset.
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("jpilot");
        QTest::addColumn<QString>("location");
        // The default folder root used when neither the environment nor the settings name one.
        const QString defaultRoot = "{D}/Fernhollow/Quillmark/HotSync";
        QTest::newRow("environment over settings") << "folder:{A}" << "folder" << "{B}" << true << "{A}";
        QTest::newRow("environment none") << "none" << "folder" << "{B}" << true << "";
        QTest::newRow("environment jpilot home") << "jpilot:{A}" << "-" << "-" << true << "{A}/.jpilot";
        QTest::newRow("environment folder, default root") << "folder" << "-" << "-" << true << defaultRoot;
        // "folder:" with an empty root uses the default root, not the settings root.
        QTest::newRow("environment folder, empty root") << "folder:" << "folder" << "{B}" << false << defaultRoot;
        // An unknown or empty environment value is ignored and the settings decide.
        QTest::newRow("unknown environment value") << "floppy" << "folder" << "{B}" << true << "{B}";
        QTest::newRow("empty environment value") << "" << "folder" << "{B}" << true << "{B}";
        QTest::newRow("settings folder") << "-" << "folder" << "{B}" << true << "{B}";
        QTest::newRow("settings jpilot") << "-" << "jpilot" << "{A}" << false << "{A}/.jpilot";
        QTest::newRow("settings none") << "-" << "none" << "-" << true << "";
        // An unknown settings value falls through to the machine check, which finds {J}/.jpilot.
        QTest::newRow("unknown settings value") << "-" << "cloud" << "{B}" << true << "{J}/.jpilot";
        QTest::newRow("jpilot where it exists") << "-" << "-" << "-" << true << "{J}/.jpilot";
        QTest::newRow("else the default folder") << "-" << "-" << "-" << false << defaultRoot;
    }

    void ChoiceEnvironmentThenSettingsThenMachine()
    {
        QFETCH(QString, environment);
        QFETCH(QString, backend);
        QFETCH(QString, root);
        QFETCH(bool, jpilot);
        QFETCH(QString, location);
        // Replaces the placeholders with real folders in both the input values and the expected
        // location.
        const auto expand = [this](QString text) {
            return text.replace("{A}", work.filePath("a"))
                .replace("{B}", work.filePath("b"))
                .replace("{J}", work.filePath("j"))
                .replace("{D}", sandbox.filePath("data"));
        };
        // j always exists; j/.jpilot exists only when the row's jpilot is true.
        MakeFolder(work.filePath(jpilot ? "j/.jpilot" : "j"));
        // JPILOT_HOME points at j, so the machine check looks there.
        qputenv("JPILOT_HOME", work.filePath("j").toLocal8Bit());
        if (environment != "-")
            qputenv("QUILLMARK_INSTALL_AIDE", expand(environment).toLocal8Bit());
        {
            // Kept in an inner block so the QSettings object is destroyed, and its values synced,
            // before OpenInstallAide reads them.
            QSettings settings(QStringLiteral("Fernhollow"), QStringLiteral("Quillmark"));
            if (backend != "-")
                settings.setValue("InstallAide/Backend", backend);
            if (root != "-")
                settings.setValue("InstallAide/Root", expand(root));
        }

        const auto aide = OpenInstallAide();
        // cleanPath keeps separators and trailing slashes from mattering; the aide with no users
        // reports an empty location.
        QCOMPARE(QDir::cleanPath(aide->GetLocation()), QDir::cleanPath(expand(location)));
    }

    void DefaultJpilotHomeFallsBackToHome()
    {
        // init has unset JPILOT_HOME, so the fallback is the sandbox home.
        QCOMPARE(DefaultJpilotHome(), sandbox.filePath("home"));
        qputenv("JPILOT_HOME", work.filePath("j").toLocal8Bit());
        QCOMPARE(DefaultJpilotHome(), work.filePath("j"));
    }

private:
    // Lives for the whole run; holds the redirected settings, data and home folders.
    QTemporaryDir sandbox;
    // Emptied and recreated by init before each test.
    QTemporaryDir work;
};

QTEST_MAIN(InstallAideTest)
#include "install_aide_test.moc"
