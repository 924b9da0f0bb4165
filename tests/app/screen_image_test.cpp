#include <cstdint>
#include <memory>

#include <QImage>
#include <QTest>

#include "app/screen_image.h"
#include "image/image_object.h"
#include "image/rgb32_image.h"

namespace {

// A 2 x 2 colour picture of the four given colours.
// (A handle's copy is blank, so it is handed out by pointer.)
std::unique_ptr<CImageObject> TwoByTwo(QRgb topLeft, QRgb topRight, QRgb bottomLeft, QRgb bottomRight)
{
    auto picture = std::make_unique<CImageObject>();
    picture->Create(2, 2, 24, -1);
    const auto set = [&](int x, int y, QRgb colour) {
        (void)picture->SetRGB(x, y, static_cast<std::uint8_t>(qRed(colour)), static_cast<std::uint8_t>(qGreen(colour)),
                             static_cast<std::uint8_t>(qBlue(colour)));
    };
    set(0, 1, topLeft);
    set(1, 1, topRight);
    set(0, 0, bottomLeft);
    set(1, 0, bottomRight);
    return picture;
}

}  // namespace

class ScreenImageTest : public QObject {
    Q_OBJECT

private slots:
    // The screen image reads the engine's export in place, row for row.
    void wrapShowsTheExportWithoutCopying()
    {
        const auto picture = TwoByTwo(qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(9, 8, 7));
        const Rgb32Pixels pixels = ExportRgb32(*picture);
        const QImage screen = WrapRgb32(pixels);
        QCOMPARE(screen.format(), QImage::Format_RGB32);
        QCOMPARE(screen.size(), QSize(2, 2));
        QCOMPARE(screen.constBits(), pixels.bytes.data());
        QCOMPARE(screen.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(screen.pixel(1, 0), qRgb(0, 0, 255));
        QCOMPARE(screen.pixel(0, 1), qRgb(0, 255, 0));
        QCOMPARE(screen.pixel(1, 1), qRgb(9, 8, 7));
        QVERIFY(WrapRgb32(Rgb32Pixels{}).isNull());
    }

    // The cache unpacks a picture once, and again only for another picture or after Forget.
    void cacheMakesTheScreenImageOncePerPicture()
    {
        const auto first = TwoByTwo(qRgb(255, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 255, 0));
        const auto second = TwoByTwo(qRgb(0, 0, 255), qRgb(0, 0, 255), qRgb(0, 0, 255), qRgb(0, 0, 255));
        CScreenImageCache cache;
        const uchar* made = cache.Get(*first).constBits();
        QCOMPARE(cache.Get(*first).constBits(), made);
        QCOMPARE(cache.Get(*first).pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(cache.Get(*second).pixel(0, 0), qRgb(0, 0, 255));

        // A changed picture shows its change only after Forget.
        QCOMPARE(cache.Get(*first).pixel(0, 0), qRgb(255, 0, 0));
        QVERIFY(first->SetRGB(0, 1, 0, 0, 0) == 1);
        QCOMPARE(cache.Get(*first).pixel(0, 0), qRgb(255, 0, 0));
        cache.Forget();
        QCOMPARE(cache.Get(*first).pixel(0, 0), qRgb(0, 0, 0));

        const CImageObject none;
        QVERIFY(cache.Get(none).isNull());
    }
};

QTEST_MAIN(ScreenImageTest)
#include "screen_image_test.moc"
