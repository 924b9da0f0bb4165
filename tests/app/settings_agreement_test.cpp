/*
 * Writes each odd settings file from the data table to a file of its own and reads it twice: once
 * with QSettings in INI format, once with ReadInstallAideSettings. The Root and Backend strings
 * from both readers must match byte for byte. QSettings' strings are turned into bytes with
 * QFile::encodeName before the comparison. A QTemporaryDir member holds the files for the whole
 * run, and a counter gives each case a fresh name. main builds a QCoreApplication before it runs
 * the test object.
 */
#include "hotsync/settings_file.h"

#include <string>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "hotsync/install_aide.h"
#include "hotsync/install_aide_choice.h"

// The command-line tool chooses its HotSync aide from the dialog's settings file without
// Qt. Whatever odd file a person or another program leaves there, the tool must read the
// aide's values as QSettings does, or the dialog and `users` would name different aides.

namespace {

// Uses the same encodeName conversion as the path passed to the tool, so both readers are compared
// in the local file-name encoding.
std::string ToBytes(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

}  // namespace

class SettingsAgreementTest : public QObject {
    Q_OBJECT

private slots:
    // Rows carry only the raw file bytes. The expected values are whatever QSettings reads, not
    // fixed strings.
    void AgreesWithQSettingsOnOddFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        const auto row = [](const char* name, const QByteArray& file) { QTest::newRow(name) << file; };
        // The group rows pair InstallAide with nested, reordered, differently spelled or lookalike
        // groups. The tool must settle on the same Root that QSettings reports.
        row("a subgroup after its parent", "[InstallAide]\nRoot=/parent\nBackend=folder\n[InstallAide\\Alt]\nRoot=/child\nBackend=jpilot\n");
        row("a subgroup before its parent", "[InstallAide\\Alt]\nRoot=/child\n[InstallAide]\nRoot=/parent\n");
        row("a subgroup spelled with a slash", "[InstallAide]\nRoot=/parent\n[InstallAide/Alt]\nRoot=/child\n");
        row("a subgroup spelled %2F", "[InstallAide]\nRoot=/parent\n[InstallAide%2FAlt]\nRoot=/child\n");
        row("a subgroup sorting after the key", "[InstallAide]\nRoot=/parent\n[InstallAide\\Zed]\nRoot=/child\n");
        row("a group that only starts the same", "[InstallAide]\nRoot=/parent\n[InstallAideX]\nRoot=/other\n");
        row("a key with a backslash in the parent", "[InstallAide]\nAlt\\Root=/deeper\nRoot=/parent\n");
        // These rows and the later UTF-8 rows hold unusual byte runs, each described by its row
        // tag. The tool must turn them into the same bytes QSettings does.
        row("a cut three-byte sequence inside", "[InstallAide]\nRoot=/a\xe2\x82" "b\n");
        row("a cut four-byte sequence at the end", "[InstallAide]\nRoot=/a\xf0\x9f\x98\n");
        row("a stray continuation byte", "[InstallAide]\nRoot=/a\x80\xbf" "b\n");
        row("beyond U+10FFFF", "[InstallAide]\nRoot=/a\xf4\x90\x80\x80" "b\n");
        row("invalid UTF-8 then an escape", "[InstallAide]\nRoot=/a\xc3\\x41\n");
        row("valid UTF-8 of every length", "[InstallAide]\nRoot=/\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\n");
        row("a cut UTF-8 sequence inside", "[InstallAide]\nRoot=/a\xc3" "b\n");
        // The keys spelled with a backslash sit outside [InstallAide], in the implicit or explicit
        // General section.
        row("a backslash key in the implicit General only", "InstallAide\\Root=/implicit\n");
        row("a backslash key in [General] then the group", "[General]\nInstallAide\\Root=/explicit\n[InstallAide]\nBackend=folder\n");
        row("a backslash key then the group", "InstallAide\\Root=/implicit\n[InstallAide]\nBackend=folder\n");
        row("a key naming the child from General", "InstallAide\\Root=/general\n[InstallAide\\Alt]\nRoot=/child\n");
        row("the group seen twice", "[InstallAide]\nRoot=/one\n[InstallAide\\Alt]\nRoot=/child\n[InstallAide]\nBackend=folder\n");
        row("a trailing backslash in the group", "[InstallAide\\]\nRoot=/trailing\n");
        row("invalid UTF-8 in the value", "[InstallAide]\nRoot=/bad\xff\xfe" "byte\nBackend=folder\n");
        row("a cut UTF-8 sequence", "[InstallAide]\nRoot=/cut\xc3\n");
        row("an overlong encoding", "[InstallAide]\nRoot=/over\xc0\xaflong\n");
        row("an encoded surrogate", "[InstallAide]\nRoot=/sur\xed\xa0\x80rogate\n");
        row("invalid UTF-8 in the group", "[Install\xff" "Aide]\nRoot=/x\n[InstallAide]\nBackend=folder\n");
        row("invalid UTF-8 in a key", "[InstallAide]\nRo\xffot=/x\nRoot=/y\n");
        row("Latin-1 in the group", "[InstallAid\xe9]\nRoot=/x\n");
        row("a byte-order mark inside", "[InstallAide]\nRoot=/a\xef\xbb\xbf" "b\n");
        row("a byte-order mark before a group", "Gamma=1\n\xef\xbb\xbf[InstallAide]\nRoot=/bom\n");
        row("two byte-order marks", "\xef\xbb\xbf\xef\xbb\xbf[InstallAide]\nRoot=/two\n");
        row("a UTF-16 byte-order mark", "\xff\xfe[InstallAide]\nRoot=/sixteen\n");
        // An explicit length keeps the bytes after the NUL, which a plain char pointer would cut
        // off.
        row("a NUL byte in the value", QByteArray("[InstallAide]\nRoot=/nul\0after\n", 28));
        row("a NUL byte before the group", QByteArray("\0\n[InstallAide]\nRoot=/after-nul\n", 30));
        // Only carriage returns separate the lines, with no newline characters.
        row("carriage returns only", "[InstallAide]\rRoot=/cr\rBackend=folder\r");
        row("a non-breaking space around", "[InstallAide]\nRoot=\xc2\xa0/nbsp\xc2\xa0\n");
        // Tabs and a vertical tab surround the key and the value.
        row("tabs and a vertical tab", "[InstallAide]\n\tRoot\t=\t/tabs\v\n");
    }

    void AgreesWithQSettingsOnOddFiles()
    {
        QFETCH(QByteArray, file);
        // A file of its own per case: QSettings keeps files it has read.
        const QString path = work.filePath(QStringLiteral("case-%1.conf").arg(++caseNumber));
        {
            // The file lives in its own block, so it is closed and flushed before either reader
            // opens it.
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // The full write is checked, so a short write fails here instead of showing up as a
            // disagreement.
            QCOMPARE(out.write(file), file.size());
        }
        const QSettings settings(path, QSettings::IniFormat);
        InstallAideInputs inputs;
        // The tool gets the path as encoded bytes, matching ToBytes.
        ReadInstallAideSettings(QFile::encodeName(path).toStdString(), inputs);
        // A missing key gives an empty QString, so the tool must also report an absent Root or
        // Backend as empty.
        const std::string root = ToBytes(settings.value(QString::fromLatin1(kInstallAideRootKey)).toString());
        const std::string backend = ToBytes(settings.value(QString::fromLatin1(kInstallAideBackendKey)).toString());
        // The message shows both readings, so a failing row names the value each side saw.
        QVERIFY2(inputs.root == root, ("the tool reads Root as '" + inputs.root + "', QSettings as '" + root + "'").c_str());
        QVERIFY2(inputs.backend == backend,
                 ("the tool reads Backend as '" + inputs.backend + "', QSettings as '" + backend + "'").c_str());
    }

private:
    // Holds every case file for the run and removes the directory when the test object is
    // destroyed.
    QTemporaryDir work;
    // Incremented before each use, so the first case file is case-1.conf.
    int caseNumber = 0;
};

// The QCoreApplication is created before the test object, and both live until qExec returns.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SettingsAgreementTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "settings_agreement_test.moc"
