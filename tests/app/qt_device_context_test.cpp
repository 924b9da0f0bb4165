/*
 * Checks how an engine picture reaches a QPainter: ExportRgb32 unpacks it to 32-bit pixel bytes,
 * WrapRgb32 shows those bytes as a QImage without copying, CScreenImageCache keeps one such image
 * per picture, and CQtDeviceContext draws a given screen image through a painter. The drawing
 * tests paint on an 8 x 8 canvas filled with kUntouched and check which pixels changed. Pictures
 * come from TwoByTwo, whose model rows run bottom-up, so its top row is y 1.
 */
#include <cstdint>
#include <memory>

#include <QImage>
#include <QPainter>
#include <QTest>

#include "app/qt_device_context.h"
#include "image/image_object.h"
#include "image/rgb32_image.h"

namespace {

// A 2 x 2 colour picture of the four given colours.
// (A handle's copy is blank, so it is handed out by pointer.)
std::unique_ptr<CImageObject> TwoByTwo(QRgb topLeft, QRgb topRight, QRgb bottomLeft, QRgb bottomRight)
{
    auto picture = std::make_unique<CImageObject>();
    picture->Create(2, 2, 24, -1);
    // SetRGB's result is discarded here; the cache test below shows it returns 1 on a successful
    // write.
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

// No test picture uses this colour, so a canvas pixel that still shows it was not drawn.
const QRgb kUntouched = qRgb(1, 2, 3);

QImage Canvas()
{
    QImage canvas(8, 8, QImage::Format_RGB32);
    canvas.fill(kUntouched);
    return canvas;
}

}  // namespace

class QtDeviceContextTest : public QObject {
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
        // The QImage reads the export's own byte storage, so pixels must outlive screen.
        QCOMPARE(screen.constBits(), pixels.bytes.data());
        QCOMPARE(screen.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(screen.pixel(1, 0), qRgb(0, 0, 255));
        QCOMPARE(screen.pixel(0, 1), qRgb(0, 255, 0));
        QCOMPARE(screen.pixel(1, 1), qRgb(9, 8, 7));
        // An empty export wraps to a null image.
        QVERIFY(WrapRgb32(Rgb32Pixels{}).isNull());
    }

    // The cache unpacks a picture once, and again only for another picture or after Forget.
    void cacheMakesTheScreenImageOncePerPicture()
    {
        const auto first = TwoByTwo(qRgb(255, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 255, 0));
        const auto second = TwoByTwo(qRgb(0, 0, 255), qRgb(0, 0, 255), qRgb(0, 0, 255), qRgb(0, 0, 255));
        CScreenImageCache cache;
        // The same bits pointer on a second Get shows the picture was not unpacked again.
        const uchar* made = cache.Get(*first).constBits();
        QCOMPARE(cache.Get(*first).constBits(), made);
        QCOMPARE(cache.Get(*first).pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(cache.Get(*second).pixel(0, 0), qRgb(0, 0, 255));

        // A changed picture shows its change only after Forget.
        QCOMPARE(cache.Get(*first).pixel(0, 0), qRgb(255, 0, 0));
        QVERIFY(first->SetRGB(0, 1, 0, 0, 0) == 1);
        // The cache keeps the first unpacking, so the blackened top-left pixel is not yet seen.
        QCOMPARE(cache.Get(*first).pixel(0, 0), qRgb(255, 0, 0));
        cache.Forget();
        QCOMPARE(cache.Get(*first).pixel(0, 0), qRgb(0, 0, 0));

        const CImageObject none;
        // A picture never created yields a null screen image.
        QVERIFY(cache.Get(none).isNull());
    }

    // Draw through the device interface: the whole picture at its natural size.
    void drawPlacesThePictureAtItsOffset()
    {
        const auto picture = TwoByTwo(qRgb(10, 20, 30), qRgb(40, 50, 60), qRgb(255, 0, 0), qRgb(255, 255, 255));
        CScreenImageCache cache;
        QImage canvas = Canvas();
        {
            QPainter painter(&canvas);
            CQtDeviceContext dc(&painter, &cache.Get(*picture));
            QCOMPARE(dc.HasHandle(), 1);
            // The -1 sizes ask for the natural 2 x 2 size, as the comment above the test states;
            // the top row lands at y 4 and the bottom row at y 5.
            QCOMPARE(picture->Draw(&dc, 3, 4, -1, -1, 0, 0), 1);
        }
        QCOMPARE(canvas.pixel(3, 4), qRgb(10, 20, 30));
        QCOMPARE(canvas.pixel(4, 4), qRgb(40, 50, 60));
        QCOMPARE(canvas.pixel(3, 5), qRgb(255, 0, 0));
        QCOMPARE(canvas.pixel(4, 5), qRgb(255, 255, 255));
        QCOMPARE(canvas.pixel(2, 4), kUntouched);
        QCOMPARE(canvas.pixel(5, 5), kUntouched);
        QCOMPARE(canvas.pixel(3, 6), kUntouched);
    }

    // Source and destination rectangles may reach past the picture: only its own pixels
    // are drawn, and only inside the destination.
    void drawsOnlyThePictureInsideTheDestination()
    {
        const auto picture = TwoByTwo(qRgb(0, 0, 255), qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(0, 255, 0));
        const Rgb32Pixels pixels = ExportRgb32(*picture);
        const QImage kept = WrapRgb32(pixels);
        QImage canvas = Canvas();
        {
            QPainter painter(&canvas);
            // The source rectangle starts at (-2, -2) and is 8 tall, so its top is source row 5
            // and canvas row r shows source row 5 - r; the top row (source row 1) lands at y 4 and
            // source x 0 at canvas x 2.
            CQtDeviceContext dc(&painter, &kept);
            // (0, 0) shows source point (-2, 5) from the bottom-left: the top row lands at y 4.
            dc.SetDIBitsToDevice(0, 0, 8, 8, -2, -2, 0, 2, nullptr, nullptr);
        }
        QCOMPARE(canvas.pixel(2, 4), qRgb(0, 0, 255));
        QCOMPARE(canvas.pixel(3, 5), qRgb(0, 255, 0));
        // Each of these points maps to source x -1, x 2, row 2 or row -1, all outside the picture.
        for (const QPoint outside : {QPoint(1, 4), QPoint(4, 4), QPoint(2, 3), QPoint(2, 6)})
            QCOMPARE(canvas.pixel(outside), kUntouched);

        // A destination smaller than the picture cuts it.
        canvas = Canvas();
        {
            QPainter painter(&canvas);
            CQtDeviceContext dc(&painter, &kept);
            // A 1 x 1 destination with source (0, 1) takes only the top-left pixel.
            dc.SetDIBitsToDevice(0, 0, 1, 1, 0, 1, 0, 2, nullptr, nullptr);
        }
        QCOMPARE(canvas.pixel(0, 0), qRgb(0, 0, 255));
        QCOMPARE(canvas.pixel(1, 0), kUntouched);
        QCOMPARE(canvas.pixel(0, 1), kUntouched);

        // A band of scan lines: only the bottom row, placed as the bottom row.
        canvas = Canvas();
        {
            QPainter painter(&canvas);
            CQtDeviceContext dc(&painter, &kept);
            dc.SetDIBitsToDevice(0, 0, 2, 2, 0, 0, 0, 1, nullptr, nullptr);
        }
        QCOMPARE(canvas.pixel(0, 1), qRgb(0, 255, 0));
        QCOMPARE(canvas.pixel(0, 0), kUntouched);
    }

    void aDeviceWithoutPainterOrScreenImageDrawsNothing()
    {
        const auto picture = TwoByTwo(qRgb(255, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 255, 0));
        const Rgb32Pixels pixels = ExportRgb32(*picture);
        const QImage screen = WrapRgb32(pixels);
        // With no painter HasHandle reports 0, and the draw call that follows changes nothing.
        CQtDeviceContext idle(nullptr, &screen);
        QCOMPARE(idle.HasHandle(), 0);
        idle.SetDIBitsToDevice(0, 0, 2, 2, 0, 0, 0, 2, nullptr, nullptr);

        const QImage nothing;
        QImage canvas = Canvas();
        {
            QPainter painter(&canvas);
            CQtDeviceContext withoutImage(&painter);
            withoutImage.SetDIBitsToDevice(0, 0, 2, 2, 0, 0, 0, 2, nullptr, nullptr);
            CQtDeviceContext withNullImage(&painter, &nothing);
            // A null screen image draws nothing even through a stretch call.
            withNullImage.StretchDIBits(0, 0, 4, 4, 0, 0, 2, 2, nullptr, nullptr, RasterOp::kSrcCopy);
        }
        QCOMPARE(canvas.pixel(0, 0), kUntouched);
        QCOMPARE(canvas.pixel(3, 3), kUntouched);
    }

    void stretchScalesAndCombines()
    {
        const auto picture = TwoByTwo(qRgb(0, 0, 255), qRgb(0, 0, 0), qRgb(0, 255, 0), qRgb(255, 255, 255));
        const Rgb32Pixels pixels = ExportRgb32(*picture);
        const QImage screen = WrapRgb32(pixels);
        QImage canvas = Canvas();
        canvas.fill(qRgb(0, 0xF0, 0x0F));
        {
            QPainter painter(&canvas);
            CQtDeviceContext dc(&painter, &screen);
            dc.SetStretchBltModeColorOnColor();
            // Each source pixel becomes a 2 x 2 block of the 4 x 4 destination: top-left blue at
            // (0..1, 0..1), top-right black at (2..3, 0..1), bottom-left green below.
            dc.StretchDIBits(0, 0, 4, 4, 0, 0, 2, 2, nullptr, nullptr, RasterOp::kSrcCopy);
            // The second copy goes to (4..7, 4..7) and is combined with the existing fill instead
            // of replacing it.
            dc.StretchDIBits(4, 4, 4, 4, 0, 0, 2, 2, nullptr, nullptr, RasterOp::kSrcAnd);
        }
        QCOMPARE(canvas.pixel(1, 1), qRgb(0, 0, 255));
        QCOMPARE(canvas.pixel(3, 1), qRgb(0, 0, 0));
        QCOMPARE(canvas.pixel(1, 3), qRgb(0, 255, 0));
        // And-combined with (0, 0xF0, 0x0F): blue keeps 0x0F, white keeps all, black none.
        QCOMPARE(canvas.pixel(5, 5), qRgb(0, 0, 0x0F));
        QCOMPARE(canvas.pixel(7, 7), qRgb(0, 0xF0, 0x0F));
        QCOMPARE(canvas.pixel(7, 5), qRgb(0, 0, 0));
    }
};

QTEST_MAIN(QtDeviceContextTest)
#include "qt_device_context_test.moc"
