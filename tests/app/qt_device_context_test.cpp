#include <cstdint>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QTest>

#include "app/qt_device_context.h"
#include "image/dib.h"
#include "image/palette.h"

namespace {

// A packed bitmap of `width` x 2 pixels: header, `extra` (masks or colour table), then the
// rows, each given top row first and padded here.
struct Dib {
    std::vector<std::uint8_t> store;
    int bitsOffset = 0;
};

Dib MakeDib(int width, int depth, std::uint32_t compression, int colours, const std::vector<std::uint8_t>& extra,
            const std::vector<std::uint8_t>& topRow, const std::vector<std::uint8_t>& bottomRow)
{
    const int lineBytes = static_cast<int>(DibLineBytes(depth, width));
    Dib dib;
    dib.bitsOffset = kDibHeaderBytes + static_cast<int>(extra.size());
    dib.store.assign(static_cast<std::size_t>(dib.bitsOffset + 2 * lineBytes), 0);
    BitmapInfoHeader header;
    header.biSize = kDibHeaderBytes;
    header.biWidth = width;
    header.biHeight = 2;
    header.biPlanes = 1;
    header.biBitCount = static_cast<std::uint16_t>(depth);
    header.biCompression = compression;
    header.biClrUsed = static_cast<std::uint32_t>(colours);
    WriteInfoHeader(dib.store.data(), header);
    std::copy(extra.begin(), extra.end(), dib.store.begin() + kDibHeaderBytes);
    std::copy(bottomRow.begin(), bottomRow.end(), dib.store.begin() + dib.bitsOffset);
    std::copy(topRow.begin(), topRow.end(), dib.store.begin() + dib.bitsOffset + lineBytes);
    return dib;
}

std::vector<std::uint8_t> Masks(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t mask : {red, green, blue})
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(mask >> shift));
    return bytes;
}

// Colour-table slots that name palette entries 0, 1, 2, 3 (the store of a palette picture).
std::vector<std::uint8_t> IndexTable(int count)
{
    std::vector<std::uint8_t> bytes(4 * static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i)
        bytes[2 * i] = static_cast<std::uint8_t>(i);
    return bytes;
}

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
    // Two pixels of the top row, then two of the bottom row, as the screen must show them.
    void pixelsShowTheirColours_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("colours");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QByteArray>("top");
        QTest::addColumn<QByteArray>("bottom");
        QTest::addColumn<bool>("palette");
        QTest::addColumn<QList<QRgb>>("expected");
        const auto bytes = [](std::vector<std::uint8_t> v) { return QByteArray(reinterpret_cast<const char*>(v.data()), v.size()); };
        QTest::newRow("16-bit 5-5-5") << 16 << 0 << 0 << QByteArray() << bytes({0x00, 0x7C, 0xE0, 0x03})
                                      << bytes({0x1F, 0x00, 0xFF, 0x7F}) << false
                                      << QList<QRgb>{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
        QTest::newRow("16-bit 5-6-5 masks") << 16 << 3 << 0 << bytes(Masks(0xF800, 0x07E0, 0x001F))
                                            << bytes({0x00, 0xF8, 0xE0, 0x07}) << bytes({0x1F, 0x00, 0x20, 0x00}) << false
                                            << QList<QRgb>{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(0, 4, 0)};
        QTest::newRow("24-bit") << 24 << 0 << 0 << QByteArray() << bytes({10, 20, 30, 40, 50, 60})
                                << bytes({0, 0, 255, 255, 255, 255}) << false
                                << QList<QRgb>{qRgb(30, 20, 10), qRgb(60, 50, 40), qRgb(255, 0, 0), qRgb(255, 255, 255)};
        QTest::newRow("32-bit") << 32 << 0 << 0 << QByteArray() << bytes({10, 20, 30, 99, 1, 2, 3, 99})
                                << bytes({0, 0, 0, 0, 255, 255, 255, 0}) << false
                                << QList<QRgb>{qRgb(30, 20, 10), qRgb(3, 2, 1), qRgb(0, 0, 0), qRgb(255, 255, 255)};
        QTest::newRow("8-bit palette, value past it") << 8 << 0 << 4 << bytes(IndexTable(4)) << bytes({0, 1})
                                                      << bytes({2, 3}) << true
                                                      << QList<QRgb>{qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200), qRgb(0, 0, 0)};
        QTest::newRow("2-bit gray levels") << 2 << 0 << 4 << QByteArray(16, 0) << bytes({0x1B}) << bytes({0xE4})
                                           << false
                                           << QList<QRgb>{qRgb(0, 0, 0), qRgb(85, 85, 85), qRgb(255, 255, 255), qRgb(170, 170, 170)};
    }

    void pixelsShowTheirColours()
    {
        QFETCH(int, depth);
        QFETCH(int, compression);
        QFETCH(int, colours);
        QFETCH(QByteArray, extra);
        QFETCH(QByteArray, top);
        QFETCH(QByteArray, bottom);
        QFETCH(bool, palette);
        QFETCH(QList<QRgb>, expected);
        const auto toBytes = [](const QByteArray& a) { return std::vector<std::uint8_t>(a.begin(), a.end()); };
        const Dib dib = MakeDib(2, depth, static_cast<std::uint32_t>(compression), colours, toBytes(extra),
                                toBytes(top), toBytes(bottom));
        const CPalette entries({{200, 0, 0}, {0, 200, 0}, {0, 0, 200}});

        QImage canvas = Canvas();
        {
            QPainter painter(&canvas);
            CQtDeviceContext dc(&painter);
            QCOMPARE(dc.HasHandle(), 1);
            dc.SelectPalette(palette ? &entries : nullptr);
            dc.SetDIBitsToDevice(3, 4, 2, 2, 0, 0, 0, 2, dib.store.data() + dib.bitsOffset, dib.store.data());
        }
        QCOMPARE(canvas.pixel(3, 4), expected[0]);
        QCOMPARE(canvas.pixel(4, 4), expected[1]);
        QCOMPARE(canvas.pixel(3, 5), expected[2]);
        QCOMPARE(canvas.pixel(4, 5), expected[3]);
        QCOMPARE(canvas.pixel(2, 4), kUntouched);
        QCOMPARE(canvas.pixel(5, 5), kUntouched);
        QCOMPARE(canvas.pixel(3, 6), kUntouched);
    }

    // Source and destination rectangles may reach past the picture: only its own pixels
    // are drawn, and only inside the destination.
    void drawsOnlyThePictureInsideTheDestination()
    {
        const Dib dib = MakeDib(2, 24, 0, 0, {}, {255, 0, 0, 255, 0, 0}, {0, 255, 0, 0, 255, 0});
        QImage canvas = Canvas();
        {
            QPainter painter(&canvas);
            CQtDeviceContext dc(&painter);
            // (0, 0) shows source point (-2, 5) from the bottom-left: the top row lands at y 4.
            dc.SetDIBitsToDevice(0, 0, 8, 8, -2, -2, 0, 2, dib.store.data() + dib.bitsOffset, dib.store.data());
        }
        QCOMPARE(canvas.pixel(2, 4), qRgb(0, 0, 255));
        QCOMPARE(canvas.pixel(3, 5), qRgb(0, 255, 0));
        for (const QPoint outside : {QPoint(1, 4), QPoint(4, 4), QPoint(2, 3), QPoint(2, 6)})
            QCOMPARE(canvas.pixel(outside), kUntouched);

        // A destination smaller than the picture cuts it.
        canvas = Canvas();
        {
            QPainter painter(&canvas);
            CQtDeviceContext dc(&painter);
            dc.SetDIBitsToDevice(0, 0, 1, 1, 0, 1, 0, 2, dib.store.data() + dib.bitsOffset, dib.store.data());
        }
        QCOMPARE(canvas.pixel(0, 0), qRgb(0, 0, 255));
        QCOMPARE(canvas.pixel(1, 0), kUntouched);
        QCOMPARE(canvas.pixel(0, 1), kUntouched);
    }

    void aDeviceWithoutPainterOrAnUnusableHeaderDrawsNothing()
    {
        Dib dib = MakeDib(2, 24, 0, 0, {}, {255, 0, 0, 255, 0, 0}, {0, 255, 0, 0, 255, 0});
        CQtDeviceContext idle(nullptr);
        QCOMPARE(idle.HasHandle(), 0);
        idle.SetDIBitsToDevice(0, 0, 2, 2, 0, 0, 0, 2, dib.store.data() + dib.bitsOffset, dib.store.data());

        dib.store[14] = 7;  // 7 bits per pixel
        QImage canvas = Canvas();
        {
            QPainter painter(&canvas);
            CQtDeviceContext dc(&painter);
            dc.SetDIBitsToDevice(0, 0, 2, 2, 0, 0, 0, 2, dib.store.data() + dib.bitsOffset, dib.store.data());
        }
        QCOMPARE(canvas.pixel(0, 0), kUntouched);
    }

    void stretchScalesAndCombines()
    {
        const Dib dib = MakeDib(2, 24, 0, 0, {}, {255, 0, 0, 0, 0, 0}, {0, 255, 0, 255, 255, 255});
        QImage canvas = Canvas();
        canvas.fill(qRgb(0, 0xF0, 0x0F));
        {
            QPainter painter(&canvas);
            CQtDeviceContext dc(&painter);
            dc.SetStretchBltModeColorOnColor();
            dc.StretchDIBits(0, 0, 4, 4, 0, 0, 2, 2, dib.store.data() + dib.bitsOffset, dib.store.data(),
                             RasterOp::kSrcCopy);
            dc.StretchDIBits(4, 4, 4, 4, 0, 0, 2, 2, dib.store.data() + dib.bitsOffset, dib.store.data(),
                             RasterOp::kSrcAnd);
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
