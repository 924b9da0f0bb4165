#include "app/file_types.h"

#include <string>

#include <QTest>

#include "convert/extension.h"
#include "convert/picture_format.h"

namespace {

constexpr QFileDialog::AcceptMode kOpen = QFileDialog::AcceptOpen;
constexpr QFileDialog::AcceptMode kSave = QFileDialog::AcceptSave;

}  // namespace

class FileTypesTest : public QObject {
    Q_OBJECT

private slots:
    // The formats with a row of their own, each under its caption and first extension, in
    // the table's dialog order; the save dialog offers only what is written.
    void FilterRowsAreTheFormatsOwnCaptions()
    {
        // Image databases open too (as gray pictures); their row follows BMP.
        QCOMPARE(BuildNameFilters(kOpen).mid(1, 5), (QStringList{"GIF files (*gif)", "JPEG files (*jpg)",
                                                                 "PNG files (*png)", "BMP files (*bmp)",
                                                                 "PDB files (*pdb)"}));
        QCOMPARE(BuildNameFilters(kSave), QStringList{"PDB files (*pdb)"});
    }

    void NameFiltersFollowTheFilterOrder()
    {
        // "All pictures" first, then the formats' own rows, then the types that load
        // without a row of their own.
        const QStringList open = BuildNameFilters(kOpen);
        QVERIFY(open.size() >= 7);
        QCOMPARE(open.mid(1, 4),
                 (QStringList{"GIF files (*gif)", "JPEG files (*jpg)", "PNG files (*png)", "BMP files (*bmp)"}));
        QVERIFY(open.contains(QStringLiteral("WebP files (*.webp)")));
        QVERIFY(open.contains(QStringLiteral("HEIF files (*.heic *.heif *.avif)")));
        QVERIFY(open.indexOf(QStringLiteral("WebP files (*.webp)")) > 4);
        QVERIFY(open.contains(QStringLiteral("PDB files (*pdb)")));
        QCOMPARE(BuildNameFilters(kSave), QStringList{"PDB files (*pdb)"});
    }

    // "All pictures" names every extension the extension table can load, and no other.
    void AllPicturesCoversEveryExtensionThatLoads()
    {
        const QString all = BuildNameFilters(kOpen).value(0);
        QVERIFY(all.startsWith(QStringLiteral("All pictures (")));
        QStringList patterns = all.section(QLatin1Char('('), 1).chopped(1).split(QLatin1Char(' '));
        QStringList expected;
        for (const ExtensionEntry& row : kExtensionTable) {
            if (row.decode != nullptr)
                expected.append(QStringLiteral("*.") + QString::fromLatin1(row.extension.data(), row.extension.size()));
        }
        patterns.sort();
        expected.sort();
        QCOMPARE(patterns, expected);
        for (const char* extension : {"*.jpg", "*.jpeg", "*.png", "*.gif", "*.bmp", "*.webp", "*.heic", "*.avif"})
            QVERIFY2(patterns.contains(QString::fromLatin1(extension)), extension);
    }

    // Each format of the engine's table is offered under its own caption, and the filter
    // found by its type is the one with that caption.
    void EveryFormatIsOfferedUnderItsTableCaption()
    {
        const QStringList open = BuildNameFilters(kOpen);
        for (const PictureFormat& format : kPictureFormats) {
            const int position = TypeToNameFilter(format.fileType, kOpen);
            QVERIFY2(position > 0, format.caption);
            QVERIFY2(open.value(position).startsWith(QString::fromLatin1(format.caption) + QStringLiteral(" (")),
                     qPrintable(open.value(position)));
        }
    }

    void NameFilterPositionsAndTypes()
    {
        QCOMPARE(NameFilterToType(0, kOpen), -1);  // "All pictures"
        QCOMPARE(NameFilterToType(1, kOpen), kFileTypeGif);
        QCOMPARE(NameFilterToType(4, kOpen), kFileTypeBmp);
        QCOMPARE(TypeToNameFilter(kFileTypePng, kOpen), 3);
        const int webp = TypeToNameFilter(kFileTypeWebp, kOpen);
        QVERIFY(webp > 4);
        QCOMPARE(NameFilterToType(webp, kOpen), kFileTypeWebp);
        QCOMPARE(NameFilterToType(webp + 1, kOpen), kFileTypeHeif);
        QCOMPARE(NameFilterToType(static_cast<int>(BuildNameFilters(kOpen).size()), kOpen), -1);
        QCOMPARE(NameFilterToType(0, kSave), kFileTypePdb);
        QCOMPARE(TypeToNameFilter(kFileTypePdb, kSave), 0);
    }

    // Positions count from 0 over the whole list, as Qt's dialog counts its filters.
    void TypeAndFilterPosition_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("position");
        QTest::newRow("gif opens first after All pictures") << kFileTypeGif << true << 1;
        QTest::newRow("jpeg") << kFileTypeJpeg << true << 2;
        QTest::newRow("png") << kFileTypePng << true << 3;
        QTest::newRow("bmp before pdb") << kFileTypeBmp << true << 4;
        QTest::newRow("pdb opens last of the rows") << kFileTypePdb << true << 5;
        QTest::newRow("pdb is the only save filter") << kFileTypePdb << false << 0;
        QTest::newRow("gif is not saved") << kFileTypeGif << false << -1;
        QTest::newRow("xpm has no row") << kFileTypeXpm << true << -1;
        QTest::newRow("no type") << kFileTypeNone << false << -1;
    }

    void TypeAndFilterPosition()
    {
        QFETCH(int, type);
        QFETCH(bool, open);
        QFETCH(int, position);
        const QFileDialog::AcceptMode mode = open ? kOpen : kSave;
        QCOMPARE(TypeToNameFilter(type, mode), position);
        if (position >= 0)
            QCOMPARE(NameFilterToType(position, mode), type);
    }

    void PositionsOutsideTheFiltersHaveNoType()
    {
        QCOMPARE(NameFilterToType(-1, kOpen), -1);
        QCOMPARE(NameFilterToType(static_cast<int>(BuildNameFilters(kOpen).size()), kOpen), -1);
        QCOMPARE(NameFilterToType(1, kSave), -1);
        QCOMPARE(NameFilterToType(-1, kSave), -1);
    }

    void DefaultExtensionIgnoresTheDialogKind()
    {
        QCOMPARE(DefaultExtensionOf(kFileTypeGif), std::string("gif"));
        QCOMPARE(DefaultExtensionOf(kFileTypeJpeg), std::string("jpg"));
        QCOMPARE(DefaultExtensionOf(kFileTypePdb), std::string("pdb"));
        QCOMPARE(DefaultExtensionOf(kFileTypeXpm), std::string());
        QCOMPARE(DefaultExtensionOf(kFileTypeNone), std::string());
    }

    void DialogTitles()
    {
        // Each says what it is for.
        QCOMPARE(InputDialogTitle(), QString("Choose Pictures to Convert"));
        QCOMPARE(OutputDialogTitle(), QString("Save the Image Database As"));
    }
};

QTEST_MAIN(FileTypesTest)
#include "file_types_test.moc"
