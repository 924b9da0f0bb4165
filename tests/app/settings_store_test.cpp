/*
 * Runs ReadSetting and WriteSetting from the settings store against a QSettings store redirected
 * into a temporary folder. The store file is removed before each case. Raw-text helpers let cases
 * plant hand-edited or damaged content and check the exact text written. The cases cover defaults
 * kept on absent values, integer and six-decimal real round trips, strict parsing of stored text,
 * and recovery from a corrupt file. They also cover writes and reads ignored when the kind is
 * wrong for the key or unknown, and writes lost when the folder cannot be made.
 */
#include <cstdint>
#include <limits>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/settings_store.h"

// Every case runs against a store in a temporary folder, never the user's own.
class SettingsStoreTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder;

    // The store's file under the redirected folder; the raw-text helpers depend on this layout.
    QString StoreFile() const { return folder.filePath("Fernhollow/Quillmark.conf"); }

    void WriteStoreText(const QByteArray& text) const
    {
        // The folder may not exist yet, since no write through the store has made it.
        QDir().mkpath(folder.filePath("Fernhollow"));
        QFile file(StoreFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QByteArray ReadStoreText() const
    {
        QFile file(StoreFile());
        // Returns empty when the file is absent, so contains() checks then fail rather than crash.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        // Keeps QStandardPaths lookups away from the user's real folders.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(folder.isValid());
        // Both formats are redirected, so the store lands in the temporary folder whichever format
        // it uses.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    }

    // Runs before every case and data row, so no value written by one can satisfy another.
    void init() { QFile::remove(StoreFile()); }

    void missingValuesKeepTheDefault()
    {
        // With no file, every read must leave these starting values untouched.
        std::int32_t install = 0, grayScale = 1, user = 0;
        float gamma = 1.2f;
        ReadSetting(SettingKind::Flag, "Install", &install);
        ReadSetting(SettingKind::Integer, "GrayScale", &grayScale);
        ReadSetting(SettingKind::Integer, "User", &user);
        ReadSetting(SettingKind::Real, "Gamma", &gamma);
        QCOMPARE(install, 0);
        QCOMPARE(grayScale, 1);
        QCOMPARE(user, 0);
        QCOMPARE(gamma, 1.2f);
    }

    void integersRoundTrip_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("value");
        QTest::newRow("flag set") << int(SettingKind::Flag) << 1;
        QTest::newRow("flag clear") << int(SettingKind::Flag) << 0;
        QTest::newRow("no user selected") << int(SettingKind::Integer) << -1;
        QTest::newRow("index beyond a list") << int(SettingKind::Integer) << 7;
        QTest::newRow("smallest") << int(SettingKind::Integer) << std::numeric_limits<int>::min();
        QTest::newRow("largest") << int(SettingKind::Integer) << std::numeric_limits<int>::max();
    }

    void integersRoundTrip()
    {
        QFETCH(int, kind);
        QFETCH(int, value);
        const std::int32_t written = value;
        WriteSetting(SettingKind(kind), "Compress", &written);
        // A value no row uses, so a read that changes nothing cannot pass.
        std::int32_t read = 12345;
        ReadSetting(SettingKind(kind), "Compress", &read);
        QCOMPARE(read, written);
    }

    void realsAreStoredAsSixDecimalText_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("default") << 1.2f << QByteArray("Gamma=1.200000");
        QTest::newRow("typed") << 0.5f << QByteArray("Gamma=0.500000");
        // The name marks the lower end of the accepted range; the value still round-trips through
        // text, so 0.2f gives 0.200000 and reads back equal.
        QTest::newRow("lowest accepted") << 0.2f << QByteArray("Gamma=0.200000");
        QTest::newRow("highest accepted") << 2.0f << QByteArray("Gamma=2.000000");
        QTest::newRow("negative") << -0.25f << QByteArray("Gamma=-0.250000");
    }

    void realsAreStoredAsSixDecimalText()
    {
        QFETCH(float, value);
        QFETCH(QByteArray, stored);
        WriteSetting(SettingKind::Real, "Gamma", &value);
        // On failure the file's text is printed, to show what was written instead.
        QVERIFY2(ReadStoreText().contains(stored), ReadStoreText().constData());
        // Starts far from every row's value, so a silent no-op read fails.
        float read = 99.0f;
        ReadSetting(SettingKind::Real, "Gamma", &read);
        QCOMPARE(read, value);
    }

    void integersAreStoredAsNumbers()
    {
        const std::int32_t user = -1;
        WriteSetting(SettingKind::Integer, "User", &user);
        QVERIFY2(ReadStoreText().contains("User=-1"), ReadStoreText().constData());
    }

    // Hand-edited or damaged values: what each one reads as, over a default of 1 (or 1.2).
    void storedTextIsReadCarefully_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("grayScale");
        QTest::addColumn<float>("gamma");
        QTest::newRow("number text") << QByteArray("GrayScale=2\nGamma=0.75") << 2 << 0.75f;
        QTest::newRow("spaces around") << QByteArray("GrayScale= 2 \nGamma= 0.75 ") << 2 << 0.75f;
        QTest::newRow("words") << QByteArray("GrayScale=abc\nGamma=abc") << 1 << 0.0f;
        // An integer with trailing words is rejected, keeping 1. A real keeps its leading number,
        // so 1.5xyz reads as 1.5.
        QTest::newRow("number then words") << QByteArray("GrayScale=2abc\nGamma=1.5xyz") << 1 << 1.5f;
        QTest::newRow("empty") << QByteArray("GrayScale=\nGamma=") << 1 << 0.0f;
        QTest::newRow("signs") << QByteArray("GrayScale=-3\nGamma=+0.25") << -3 << 0.25f;
        // Gamma reads as 0 here, and GrayScale is absent, so it stays 1.
        QTest::newRow("two signs") << QByteArray("Gamma=--5") << 1 << 0.0f;
        // 4294967296 is 2 to the 32nd, one past the 32-bit range, so the default 1 is kept. Gamma
        // is absent and keeps 1.2.
        QTest::newRow("needs 64 bits") << QByteArray("GrayScale=4294967296") << 1 << 1.2f;
        // A comma makes a list, which neither kind accepts, so both defaults stay.
        QTest::newRow("lists") << QByteArray("GrayScale=1, 2\nGamma=1, 2") << 1 << 1.2f;
        // 1. plus 61 zeros is 63 bytes of value text and reads as 1.0. The next row's 64 bytes are
        // refused, keeping 1.2.
        QTest::newRow("63 bytes of text")
            << (QByteArray("Gamma=1.") + QByteArray(61, '0')) << 1 << 1.0f;
        QTest::newRow("64 bytes of text")
            << (QByteArray("Gamma=1.") + QByteArray(62, '0')) << 1 << 1.2f;
    }

    void storedTextIsReadCarefully()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, grayScale);
        QFETCH(float, gamma);
        // Wraps the row in a General group, as a file the store wrote would have it.
        WriteStoreText("[General]\n" + line + "\n");
        std::int32_t readGrayScale = 1;
        float readGamma = 1.2f;
        ReadSetting(SettingKind::Integer, "GrayScale", &readGrayScale);
        ReadSetting(SettingKind::Real, "Gamma", &readGamma);
        QCOMPARE(readGrayScale, grayScale);
        QCOMPARE(readGamma, gamma);
    }

    void aCorruptStoreLeavesDefaultsAndIsWrittenAfresh()
    {
        // The explicit length keeps the embedded null byte that a C-string literal would end at.
        WriteStoreText(QByteArray("\xff\xfe[Gen\0eral\n=\n\x01\x02GrayScale", 26) + QByteArray(300, '\x7f'));
        std::int32_t grayScale = 1;
        float gamma = 1.2f;
        ReadSetting(SettingKind::Integer, "GrayScale", &grayScale);
        ReadSetting(SettingKind::Real, "Gamma", &gamma);
        QCOMPARE(grayScale, 1);
        QCOMPARE(gamma, 1.2f);

        // After the failed reads, a write must still succeed and be read back.
        const std::int32_t two = 2;
        WriteSetting(SettingKind::Integer, "GrayScale", &two);
        ReadSetting(SettingKind::Integer, "GrayScale", &grayScale);
        QCOMPARE(grayScale, 2);
    }

    void aKindOfTheWrongShapeTransfersNothing()
    {
        const std::int32_t three = 3;
        const float half = 0.5f;
        // Each write pairs a key with a kind it does not have, or with an unknown kind. None of
        // these may reach the file.
        WriteSetting(SettingKind::Real, "GrayScale", &three);
        WriteSetting(SettingKind::Integer, "Gamma", &half);
        WriteSetting(SettingKind(7), "Process", &three);
        QVERIFY(!ReadStoreText().contains("GrayScale"));
        QVERIFY(!ReadStoreText().contains("Gamma"));
        QVERIFY(!ReadStoreText().contains("Process"));

        // Written correctly this time, so the reads below fail only because of their kinds.
        WriteSetting(SettingKind::Integer, "GrayScale", &three);
        float asReal = 1.2f;
        ReadSetting(SettingKind::Real, "GrayScale", &asReal);
        std::int32_t otherKind = 1;
        ReadSetting(SettingKind(7), "GrayScale", &otherKind);
        QCOMPARE(asReal, 1.2f);
        QCOMPARE(otherKind, 1);
    }

    // Points the store at a folder where a plain file holds the store's folder name, so the write
    // fails and the read still sees the default.
    void anUnwritableStoreLosesValuesSilently()
    {
        // The store's folder would have to be inside a plain file.
        QTemporaryDir other;
        QFile blocker(other.filePath("Fernhollow"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, other.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, other.path());
        const std::int32_t two = 2;
        WriteSetting(SettingKind::Integer, "GrayScale", &two);
        std::int32_t grayScale = 1;
        ReadSetting(SettingKind::Integer, "GrayScale", &grayScale);
        // Paths are restored before the comparison, so a failure does not leave later cases
        // pointed at the other folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
        QCOMPARE(grayScale, 1);
    }
};

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "settings_store_test.moc"
