#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/dialog_settings.h"

// The typed settings against the store as QSettings holds it: the keys, the value forms and
// what a stored value outside its range reads as.
class DialogSettingsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir store;

    static QSettings Store() { return QSettings(QStringLiteral("Fernhollow"), QStringLiteral("Quillmark")); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(store.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store.path());
    }

    void init() { Store().clear(); }

    void nothingStoredReadsAsTheFirstStart()
    {
        const DialogSettings settings = LoadDialogSettings();
        QCOMPARE(settings.install, false);
        QCOMPARE(settings.depth, Depth::kGray4);
        QCOMPARE(settings.halftone, Halftone::kErrorDiffusion);
        QCOMPARE(settings.compression, Compression::kRle);
        QCOMPARE(settings.gamma, 1.2f);
        QCOMPARE(settings.size, SizeChoice::kOriginal);
        QCOMPARE(settings.user, std::optional<std::int32_t>(0));
        QVERIFY(!settings.userName);
    }

    // Each row: what is stored under every key, and what reads back.
    void storedValuesRead_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("list");      // GrayScale, Compress and Size read as
        QTest::addColumn<int>("process");   // Process, whose list has a fourth row, Auto, read as
        QTest::addColumn<float>("gamma");   // the gamma as it reads
        QTest::addColumn<bool>("install");  // Install as it reads
        QTest::newRow("inside the lists") << QVariant(2) << 2 << 2 << 2.0f << false;
        QTest::newRow("as the text a file holds") << QVariant(QStringLiteral("0")) << 0 << 0 << 0.0f << false;
        QTest::newRow("one past the lists, Auto for Process") << QVariant(3) << -1 << 3 << 3.0f << false;
        QTest::newRow("one past every list") << QVariant(4) << -1 << -1 << 4.0f << false;
        QTest::newRow("negative") << QVariant(-1) << -1 << -1 << -1.0f << false;
        QTest::newRow("one, the flag set") << QVariant(1) << 1 << 1 << 1.0f << true;
        QTest::newRow("words") << QVariant(QStringLiteral("big")) << -1 << -1 << 0.0f << false;
    }

    void storedValuesRead()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, list);
        QFETCH(int, process);
        QFETCH(float, gamma);
        QFETCH(bool, install);
        {
            QSettings settings = Store();
            for (const char* key : {"Install", "GrayScale", "Compress", "Process", "Size", "User"})
                settings.setValue(QLatin1String(key), stored);
            // The gamma is text, as the dialog writes it; a number reads as nothing.
            settings.setValue(QStringLiteral("Gamma"), stored.toString());
        }
        const DialogSettings settings = LoadDialogSettings();
        QCOMPARE(settings.install, install);
        // A row outside its list reads as the first-start row.
        QCOMPARE(settings.depth, list < 0 ? Depth::kGray4 : static_cast<Depth>(list));
        QCOMPARE(settings.compression, list < 0 ? Compression::kRle : static_cast<Compression>(list));
        QCOMPARE(settings.halftone, process < 0 ? Halftone::kErrorDiffusion : static_cast<Halftone>(process));
        QCOMPARE(settings.size, list < 0 ? SizeChoice::kOriginal : static_cast<SizeChoice>(list));
        // A gamma outside its range is kept for the dialog to refuse.
        QCOMPARE(settings.gamma, gamma);
    }

    // The window's geometry is kept as the bytes Qt gives; anything else stored reads as none,
    // and saving without one leaves the stored bytes alone.
    void geometryIsKeptAsBytes()
    {
        QVERIFY(!LoadDialogSettings().geometry);
        Store().setValue(QStringLiteral("Geometry"), QStringLiteral("800x600"));
        QVERIFY(!LoadDialogSettings().geometry);

        DialogSettings settings;
        settings.geometry = QByteArray("\x01\xd9\xd0\xcb\0\x03", 6);
        SaveDialogSettings(settings);
        QCOMPARE(LoadDialogSettings().geometry, settings.geometry);
        settings.geometry.reset();
        SaveDialogSettings(settings);
        QCOMPARE(Store().value("Geometry").toByteArray(), QByteArray("\x01\xd9\xd0\xcb\0\x03", 6));
    }

    void savingWritesTheKnownForms()
    {
        DialogSettings settings;
        settings.install = true;
        settings.depth = Depth::kBlackWhite;
        settings.halftone = static_cast<Halftone>(-1);  // a group without a checked button
        settings.compression = Compression::kLz77;
        settings.gamma = 0.5f;
        settings.size = SizeChoice::kFit320;
        Store().setValue(QStringLiteral("User"), 2);
        SaveDialogSettings(settings);
        {
            const QSettings stored = Store();
            QCOMPARE(stored.value("Install").toInt(), 1);
            QCOMPARE(stored.value("GrayScale").toInt(), 0);
            QCOMPARE(stored.value("Process").toInt(), -1);
            QCOMPARE(stored.value("Compress").toInt(), 2);
            QCOMPARE(stored.value("Gamma").toString(), QStringLiteral("0.500000"));
            QCOMPARE(stored.value("Size").toInt(), 2);
            // No user to remember: the stored one stays.
            QCOMPARE(stored.value("User").toInt(), 2);
        }
        QVERIFY(!Store().contains("UserName"));
        settings.user = 1;
        settings.userName = QStringLiteral("Zo\u00eb M\u00fcller");
        SaveDialogSettings(settings);
        QCOMPARE(Store().value("User").toInt(), 1);
        QCOMPARE(Store().value("UserName").toString(), QStringLiteral("Zo\u00eb M\u00fcller"));
        QCOMPARE(LoadDialogSettings().userName, settings.userName);
        // Nobody chosen: the row says so and the name goes.
        settings.user = -1;
        settings.userName.reset();
        SaveDialogSettings(settings);
        QCOMPARE(Store().value("User").toInt(), -1);
        QVERIFY(!Store().contains("UserName"));

        // What was saved reads back, the group without a button as its default.
        const DialogSettings read = LoadDialogSettings();
        QCOMPARE(read.install, true);
        QCOMPARE(read.depth, Depth::kBlackWhite);
        QCOMPARE(read.halftone, Halftone::kErrorDiffusion);
        QCOMPARE(read.compression, Compression::kLz77);
        QCOMPARE(read.gamma, 0.5f);
        QCOMPARE(read.size, SizeChoice::kFit320);
        QCOMPARE(read.user, std::optional<std::int32_t>(-1));
    }
};

QTEST_MAIN(DialogSettingsTest)
#include "dialog_settings_test.moc"
