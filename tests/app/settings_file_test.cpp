/*
 * Checks that the command-line reader of the dialog's settings agrees with QSettings, in four
 * ways. It reads from the file path QSettings uses. It returns exactly the text QSettings wrote
 * for the install aide keys. It leaves or clears its inputs when the file or keys are absent. It
 * parses hand-written INI text the way QSettings does. A final case checks that DefaultHotSyncRoot
 * follows QStandardPaths under the XDG variables. All settings live under a sandboxed
 * XDG_CONFIG_HOME that main sets up before Qt starts.
 */
#include "hotsync/settings_file.h"

#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "hotsync/install_aide.h"
#include "hotsync/install_aide_choice.h"
#include "hotsync/user_folders.h"

// The command-line tool reads the dialog's settings without Qt. These tests hold its reader
// against QSettings itself: files QSettings wrote, and files QSettings reads.

namespace {

// Converts to the bytes QFile uses for file names, the form the reader's std::string results are
// compared in.
std::string ToBytes(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

// Reads a value by a C-string key as text, the same way for every key the tests compare.
QString SettingsText(const QSettings& settings, const char* key)
{
    return settings.value(QString::fromLatin1(key)).toString();
}

}  // namespace

// The config folder comes from main, so the first case can confirm the sandbox took effect.
class SettingsFileTest : public QObject {
    Q_OBJECT

public:
    explicit SettingsFileTest(QString configFolder) : configFolder(std::move(configFolder)) {}

private slots:
    // Both sides must name the same file, or every other case here would test a file the tool
    // never reads.
    void ReadsWhereTheDialogWrites()
    {
        const QSettings settings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
        // Guards against running on the user's real configuration if XDG_CONFIG_HOME was not
        // honoured.
        QVERIFY(settings.fileName().startsWith(configFolder));
        // Compared as absolute paths, so spelling differences such as relative parts or doubled
        // slashes do not count.
        QCOMPARE(QFileInfo(QString::fromStdString(DefaultSettingsFilePath())).absoluteFilePath(),
                 QFileInfo(settings.fileName()).absoluteFilePath());
    }

    // Each row is a backend and root that QSettings must write and the reader must return byte for
    // byte, including spaces, quotes, escapes, @-prefixes, control characters and empty text.
    void ReadsWhatQSettingsWrote_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("root");
        QTest::newRow("plain") << "folder" << "/media/card/PALM/Launcher";
        QTest::newRow("spaces") << "folder" << "/home/ann/My HotSync Folder";
        QTest::newRow("non-ASCII") << "jpilot" << QString::fromUtf8("/home/Zoë/Ünïcode/日本語");
        QTest::newRow("quotes") << "folder" << "/home/ann/\"quoted\" and 'single'";
        QTest::newRow("backslashes") << "folder" << "/home/ann/back\\slash\\";
        QTest::newRow("list and comment marks") << "folder" << "/home/ann/a,b;c=d #e";
        QTest::newRow("leading and trailing spaces") << " folder " << "  /home/ann/x  ";
        QTest::newRow("starts with @") << "folder" << "@home";
        QTest::newRow("starts with @@") << "folder" << "@@home";
        QTest::newRow("looks typed") << "folder" << "@String(x)";
        QTest::newRow("control characters") << "folder" << QString::fromUtf8("/tmp/tab\there/nl\nx/\x01" "a/\x7f");
        QTest::newRow("percent") << "folder" << "/tmp/100%41";
        QTest::newRow("empty root") << "jpilot" << "";
        QTest::newRow("backend with a location") << "jpilot:/home/Zoë Doe" << "";
    }

    // Writes the row through QSettings, then compares the reader's result with both the row and
    // QSettings' own read-back.
    void ReadsWhatQSettingsWrote()
    {
        QFETCH(QString, backend);
        QFETCH(QString, root);
        {
            QSettings settings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
            // Clearing first makes each row start from a file holding only the values set below.
            settings.clear();
            // Values of the rest of the dialog around them, as its settings store leaves them.
            settings.setValue("Gamma", "1.200000");
            settings.setValue("GrayScale", 2);
            settings.setValue("Backend", "none");
            settings.setValue(QString::fromLatin1(kInstallAideBackendKey), backend);
            settings.setValue(QString::fromLatin1(kInstallAideRootKey), root);
            // A key whose name starts like the root key, with a different value, so the reader
            // must match the whole key.
            settings.setValue("InstallAide/RootExtra", "/elsewhere");
            // The file must be on disk, and written without error, before the reader opens it.
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        // A fresh QSettings read-back gives the second reference the reader must match.
        const QSettings settings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
        InstallAideInputs inputs;
        ReadInstallAideSettings(DefaultSettingsFilePath(), inputs);
        QCOMPARE(inputs.backend, ToBytes(backend));
        QCOMPARE(inputs.root, ToBytes(root));
        QCOMPARE(inputs.backend, ToBytes(SettingsText(settings, kInstallAideBackendKey)));
        QCOMPARE(inputs.root, ToBytes(SettingsText(settings, kInstallAideRootKey)));
    }

    void MissingFileOrValuesLeaveTheInputs()
    {
        // The first field is environment; the reader must not touch it in either step below.
        InstallAideInputs inputs{"env", "kept", "kept too"};
        // This file is never created in the temporary folder, so the reader finds no file and must
        // leave the inputs as they were.
        ReadInstallAideSettings(ToBytes(work.filePath("missing.conf")), inputs);
        QCOMPARE(inputs.backend, std::string("kept"));
        QCOMPARE(inputs.root, std::string("kept too"));
        {
            // The QSettings destructor at the end of this block writes a file holding only Gamma.
            QSettings settings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
            settings.clear();
            settings.setValue("Gamma", "1.200000");
        }
        // With the file present but both keys absent, backend and root come back empty rather than
        // kept.
        ReadInstallAideSettings(DefaultSettingsFilePath(), inputs);
        QCOMPARE(inputs.backend, std::string());
        QCOMPARE(inputs.root, std::string());
        QCOMPARE(inputs.environment, std::string("env"));
    }

    // Files a person may have edited: whatever QSettings makes of them, the reader makes too.
    void AgreesWithQSettingsOnWrittenByHand_data()
    {
        // Rows name the inputs only; the expected text is whatever QSettings reads, so no answer
        // is fixed here.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        const QString root = QString::fromLatin1(kInstallAideRootKey);
        QTest::newRow("comments") << QByteArray("; a note\n[InstallAide]\n;Root=/no\nRoot=/yes ; trailing\n") << root;
        QTest::newRow("byte order mark, CRLF") << QByteArray("\xEF\xBB\xBF[InstallAide]\r\nRoot=/bom\r\n") << root;
        QTest::newRow("general group, backslash key") << QByteArray("[general]\nInstallAide\\Root=/general\n") << root;
        QTest::newRow("escaped group name") << QByteArray("[Install%41ide]\nRoot=/escaped\n") << root;
        QTest::newRow("escaped key, %U") << QByteArray("[InstallAide]\n%U0052oot=/u\n") << root;
        QTest::newRow("spaces around") << QByteArray("[ InstallAide ]\n  Root  =   /spaced out   \n") << root;
        QTest::newRow("quoted parts") << QByteArray("[InstallAide]\nRoot=\"  /a;b  \"  \"c\"\n") << root;
        QTest::newRow("quote spans lines") << QByteArray("[InstallAide]\nRoot=\"/a\nb\"\n") << root;
        QTest::newRow("continued line") << QByteArray("[InstallAide]\nRoot=/first\\\n/second\n") << root;
        QTest::newRow("escapes") << QByteArray("[InstallAide]\nRoot=\\x41\\101\\t\\q\\\"\\\\\\x3bz\n") << root;
        QTest::newRow("list") << QByteArray("[InstallAide]\nRoot=/a, /b\n") << root;
        QTest::newRow("invalid") << QByteArray("[InstallAide]\nRoot=@Invalid()\n") << root;
        QTest::newRow("byte array") << QByteArray("[InstallAide]\nRoot=@ByteArray(/bytes)\n") << root;
        QTest::newRow("string") << QByteArray("[InstallAide]\nRoot=@String(/text)\n") << root;
        QTest::newRow("rectangle") << QByteArray("[InstallAide]\nRoot=@Rect(1 2 3 4)\n") << root;
        QTest::newRow("doubled @") << QByteArray("[InstallAide]\nRoot=@@/at\n") << root;
        QTest::newRow("unknown type") << QByteArray("[InstallAide]\nRoot=@Thing(x)\n") << root;
        QTest::newRow("later line wins") << QByteArray("[InstallAide]\nRoot=/one\n[Other]\nRoot=/x\n[InstallAide]\nRoot=/two\n") << root;
        QTest::newRow("key case matters") << QByteArray("[installaide]\nroot=/lower\n") << root;
        QTest::newRow("group without ]") << QByteArray("[InstallAide\nRoot=/open\n") << root;
        QTest::newRow("line without =") << QByteArray("[InstallAide]\nnonsense\nRoot=/after\n") << root;
        QTest::newRow("empty value") << QByteArray("[InstallAide]\nRoot=\n") << root;
        QTest::newRow("raw UTF-8") << QByteArray("[InstallAide]\nRoot=/Zo\xC3\xAB\n") << root;
    }

    // Writes the row's bytes to a new file, reads the key with QSettings in INI format, and
    // requires FindSettingsText on the same bytes to give the same text.
    void AgreesWithQSettingsOnWrittenByHand()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        // A file of its own per case: QSettings keeps files it has read.
        const QString path = work.filePath(QStringLiteral("case-%1.conf").arg(++caseNumber));
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // A short write would leave QSettings and the reader looking at different text.
            QCOMPARE(out.write(file), file.size());
        }
        const QSettings settings(path, QSettings::IniFormat);
        const std::string expected = ToBytes(settings.value(key).toString());
        // The reader is given the file's bytes directly, not its path, so only the parsing is
        // compared.
        QCOMPARE(FindSettingsText(file.toStdString(), key.toStdString()), expected);
    }

    // The default HotSync folder is where the dialog has always put it.
    void DataFolderAsTheDesktopDefinesIt_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("dataHome");
        QTest::newRow("XDG_DATA_HOME") << "/home/ann" << "/srv/data";
        QTest::newRow("XDG_DATA_HOME with a trailing slash") << "/home/ann" << "/srv/data/";
        QTest::newRow("home") << "/home/ann" << "";
        QTest::newRow("home to clean") << "/home/ann/../bob/./" << "";
        QTest::newRow("root as home") << "/" << "";
        QTest::newRow("no home") << "" << "";
    }

    // Sets HOME and XDG_DATA_HOME, takes QStandardPaths' data location plus the fixed suffix as
    // the expected folder, and compares it with DefaultHotSyncRoot.
    void DataFolderAsTheDesktopDefinesIt()
    {
        QFETCH(QString, home);
        QFETCH(QString, dataHome);
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", home.toLocal8Bit());
        qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());
        const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                 QStringLiteral("/Fernhollow/Quillmark/HotSync");
        const std::string actual = DefaultHotSyncRoot();
        // Restored before the comparison, since a failing QCOMPARE returns at once and would leave
        // later cases with this row's environment.
        qputenv("HOME", oldHome);
        qputenv("XDG_DATA_HOME", oldDataHome);
        QCOMPARE(actual, ToBytes(expected));
    }

private:
    QString configFolder;
    // Holds the hand-written files and the missing-file path. It is removed with the test object.
    QTemporaryDir work;
    // Gives each hand-written case its own file name, counting up from 1.
    int caseNumber = 0;
};

int main(int argc, char** argv)
{
    // QSettings settles its folder once, at its first use: the folder, with a space and a
    // non-ASCII letter in its name, must be in place before anything else runs.
    QTemporaryDir sandbox;
    // Without the sandbox the tests would read and clear the user's own settings.
    if (!sandbox.isValid())
        return 1;
    const QString configFolder = sandbox.filePath(QString::fromUtf8("my config ö"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configFolder));
    // Created only after the environment is set, as the comment above requires.
    QCoreApplication app(argc, argv);
    SettingsFileTest test(configFolder);
    return QTest::qExec(&test, argc, argv);
}

#include "settings_file_test.moc"
