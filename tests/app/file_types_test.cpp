#include "app/file_types.h"

#include <string>

#include <QTest>

class FileTypesTest : public QObject {
    Q_OBJECT

private slots:
    void FilterStringsAreZeroSeparatedPairs()
    {
        // The list ends with two zero bytes: the last pattern's own and the string's terminator.
        const std::string open = BuildFilterString(1);
        const std::string save = BuildFilterString(0);
        // Image databases open too (as gray pictures); their row follows BMP in the table.
        constexpr char kOpen[] =
            "GIF files\0*gif\0JPEG files\0*jpg\0PNG files\0*png\0BMP files\0*bmp\0PDB files\0*pdb\0\0";
        constexpr char kSave[] = "PDB files\0*pdb\0\0";
        const std::string expectedOpen(kOpen, sizeof kOpen - 1);
        const std::string expectedSave(kSave, sizeof kSave - 1);
        QCOMPARE(std::string(open.c_str(), open.size() + 1), expectedOpen);
        QCOMPARE(std::string(save.c_str(), save.size() + 1), expectedSave);
    }

    void NameFiltersFollowTheFilterOrder()
    {
        // "All pictures" first, then the rows of the filter string, then the types that load
        // without a row of their own.
        const QStringList open = BuildNameFilters(1);
        QVERIFY(open.size() >= 7);
        QCOMPARE(open.mid(1, 4),
                 (QStringList{"GIF files (*gif)", "JPEG files (*jpg)", "PNG files (*png)", "BMP files (*bmp)"}));
        QVERIFY(open.contains(QStringLiteral("WebP files (*.webp)")));
        QVERIFY(open.contains(QStringLiteral("HEIF files (*.heic *.heif *.avif)")));
        QVERIFY(open.indexOf(QStringLiteral("WebP files (*.webp)")) > 4);
        QVERIFY(open.contains(QStringLiteral("PDB files (*pdb)")));
        QCOMPARE(BuildNameFilters(0), QStringList{"PDB files (*pdb)"});
    }

    // "All pictures" names every extension the extension table can load, and no other.
    void AllPicturesCoversEveryExtensionThatLoads()
    {
        const QString all = BuildNameFilters(1).value(0);
        QVERIFY(all.startsWith(QStringLiteral("All pictures (")));
        QStringList patterns = all.section(QLatin1Char('('), 1).chopped(1).split(QLatin1Char(' '));
        QStringList expected;
        for (const ExtensionEntry& row : kExtensionTable) {
            if (row.readable)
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
        const QStringList open = BuildNameFilters(1);
        for (const PictureFormat& format : kPictureFormats) {
            const int position = TypeToNameFilter(format.fileType, 1);
            QVERIFY2(position > 0, format.caption);
            QVERIFY2(open.value(position).startsWith(QString::fromLatin1(format.caption) + QStringLiteral(" (")),
                     qPrintable(open.value(position)));
        }
    }

    void NameFilterPositionsAndTypes()
    {
        QCOMPARE(NameFilterToType(0, 1), -1);  // "All pictures"
        QCOMPARE(NameFilterToType(1, 1), kFileTypeGif);
        QCOMPARE(NameFilterToType(4, 1), kFileTypeBmp);
        QCOMPARE(TypeToNameFilter(kFileTypePng, 1), 3);
        const int webp = TypeToNameFilter(kFileTypeWebp, 1);
        QVERIFY(webp > 4);
        QCOMPARE(NameFilterToType(webp, 1), kFileTypeWebp);
        QCOMPARE(NameFilterToType(webp + 1, 1), kFileTypeHeif);
        QCOMPARE(NameFilterToType(static_cast<int>(BuildNameFilters(1).size()), 1), -1);
        QCOMPARE(NameFilterToType(0, 0), kFileTypePdb);
        QCOMPARE(TypeToNameFilter(kFileTypePdb, 0), 0);
    }

    void TypeAndFilterPosition_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("open");
        QTest::addColumn<int>("position");
        QTest::newRow("gif opens first") << kFileTypeGif << 1 << 0;
        QTest::newRow("jpeg") << kFileTypeJpeg << 1 << 1;
        QTest::newRow("png") << kFileTypePng << 1 << 2;
        QTest::newRow("bmp before pdb") << kFileTypeBmp << 1 << 3;
        QTest::newRow("pdb opens last") << kFileTypePdb << 1 << 4;
        QTest::newRow("pdb is the only save filter") << kFileTypePdb << 0 << 0;
        QTest::newRow("gif is not saved") << kFileTypeGif << 0 << -1;
        QTest::newRow("xpm has no row") << kFileTypeXpm << 1 << -1;
        QTest::newRow("no type") << kFileTypeNone << 0 << -1;
    }

    void TypeAndFilterPosition()
    {
        QFETCH(int, type);
        QFETCH(int, open);
        QFETCH(int, position);
        QCOMPARE(TypeToFilterIndex(type, open), position);
        if (position >= 0)
            QCOMPARE(FilterIndexToType(position, open), type);
    }

    void PositionsOutsideTheFiltersHaveNoType()
    {
        QCOMPARE(FilterIndexToType(-1, 1), -1);
        QCOMPARE(FilterIndexToType(5, 1), -1);
        QCOMPARE(FilterIndexToType(1, 0), -1);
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
        QCOMPARE(LoadTitleString(kTitleInputBitmap), QString("Input Bitmap"));
        QCOMPARE(LoadTitleString(kTitleOutputDatabase), QString("Output Database"));
        QCOMPARE(LoadTitleString(0), QString());
    }
};

QTEST_MAIN(FileTypesTest)
#include "file_types_test.moc"
