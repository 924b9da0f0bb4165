#include "app/qt_device_context.h"

#include <algorithm>
#include <array>
#include <bit>

#include <QPainter>
#include <QRect>

#include "image/dib.h"
#include "image/palette.h"

namespace {

constexpr std::uint32_t kBitFields = 3;  // biCompression of a store with three colour masks

// One colour component of a 16- or 32-bit pixel.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t top = 0;  // the component's largest value
};

Channel MakeChannel(std::uint32_t mask)
{
    if (mask == 0)
        return {};
    const int shift = std::countr_zero(mask);
    return {mask, shift, mask >> shift};
}

std::uint8_t Extract(std::uint32_t pixel, const Channel& channel)
{
    if (channel.top == 0)
        return 0;
    return static_cast<std::uint8_t>(std::uint64_t{(pixel & channel.mask) >> channel.shift} * 255 / channel.top);
}

std::uint32_t Get32(const std::uint8_t* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24);
}

struct DibLayout {
    int width = 0;
    int height = 0;
    int depth = 0;
    std::int64_t lineBytes = 0;
    std::uint32_t compression = 0;
    const std::uint8_t* colourTable = nullptr;
    int colourCount = 0;
    std::array<Channel, 3> channels{};  // red, green, blue of 16- and 32-bit pixels
};

bool ReadLayout(const std::uint8_t* info, DibLayout& layout)
{
    if (!info)
        return false;
    const BitmapInfoHeader header = ReadInfoHeader(info);
    const int depth = header.biBitCount;
    if (header.biSize < static_cast<std::uint32_t>(kDibHeaderBytes) || header.biWidth <= 0 ||
        header.biHeight <= 0)
        return false;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return false;
    layout.lineBytes = DibLineBytes(depth, header.biWidth);
    if (layout.lineBytes < 0)
        return false;
    layout.width = header.biWidth;
    layout.height = header.biHeight;
    layout.depth = depth;
    layout.compression = header.biCompression;
    const std::uint8_t* afterHeader = info + header.biSize;
    if (depth <= 8) {
        layout.colourTable = afterHeader + (header.biCompression == kBitFields ? 12 : 0);
        layout.colourCount = header.biClrUsed != 0 ? static_cast<int>(std::min<std::uint32_t>(header.biClrUsed, 256))
                                                   : 1 << depth;
    } else if (header.biCompression == kBitFields && depth != 24) {
        // The masks follow a 40-byte header and are part of a longer one; either way they
        // start at offset 40.
        for (int i = 0; i < 3; ++i)
            layout.channels[i] = MakeChannel(Get32(info + kDibHeaderBytes + 4 * i));
    } else if (depth == 16) {
        layout.channels = {MakeChannel(0x7C00), MakeChannel(0x03E0), MakeChannel(0x001F)};
    } else {
        layout.channels = {MakeChannel(0xFF0000), MakeChannel(0x00FF00), MakeChannel(0x0000FF)};
    }
    return true;
}

// The screen colour of every pixel value of a picture of 8 bits or less.
std::array<QRgb, 256> ColourLookup(const DibLayout& layout, const CPalette* palette)
{
    std::array<QRgb, 256> lookup;
    lookup.fill(qRgb(0, 0, 0));
    const int values = 1 << layout.depth;
    if (!palette) {
        for (int value = 0; value < values; ++value) {
            const int gray = value * 255 / (values - 1);
            lookup[value] = qRgb(gray, gray, gray);
        }
        return lookup;
    }
    for (int value = 0; value < std::min(values, layout.colourCount); ++value) {
        const int index = layout.colourTable[2 * value] | (layout.colourTable[2 * value + 1] << 8);
        PaletteEntry entry;
        if (palette->GetEntry(index, entry))
            lookup[value] = qRgb(entry.red, entry.green, entry.blue);
    }
    return lookup;
}

void ConvertIndexedRow(const std::uint8_t* source, QRgb* target, const DibLayout& layout,
                       const std::array<QRgb, 256>& lookup)
{
    const int width = layout.width;
    switch (layout.depth) {
    case 1:
        for (int x = 0; x < width; ++x)
            target[x] = lookup[(source[x >> 3] >> (7 - (x & 7))) & 1];
        break;
    case 2:
        for (int x = 0; x < width; ++x)
            target[x] = lookup[(source[x >> 2] >> (6 - 2 * (x & 3))) & 3];
        break;
    case 4:
        for (int x = 0; x < width; ++x)
            target[x] = lookup[(x & 1) ? (source[x >> 1] & 15) : (source[x >> 1] >> 4)];
        break;
    default:
        for (int x = 0; x < width; ++x)
            target[x] = lookup[source[x]];
        break;
    }
}

void ConvertDirectRow(const std::uint8_t* source, QRgb* target, const DibLayout& layout)
{
    const int width = layout.width;
    const auto& [red, green, blue] = layout.channels;
    switch (layout.depth) {
    case 16:
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = source[2 * x] | (source[2 * x + 1] << 8);
            target[x] = qRgb(Extract(pixel, red), Extract(pixel, green), Extract(pixel, blue));
        }
        break;
    case 24:
        for (int x = 0; x < width; ++x)
            target[x] = qRgb(source[3 * x + 2], source[3 * x + 1], source[3 * x]);
        break;
    default:
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = Get32(source + 4 * x);
            target[x] = qRgb(Extract(pixel, red), Extract(pixel, green), Extract(pixel, blue));
        }
        break;
    }
}

struct Band {
    int first = 0;
    int count = 0;
};

Band ClampBand(int height, int firstScanLine, int scanLines)
{
    const int first = std::clamp(firstScanLine, 0, height);
    return {first, std::clamp(scanLines, 0, height - first)};
}

}  // namespace

QImage DibToImage(const std::uint8_t* info, const std::uint8_t* bits, int firstScanLine, int scanLines,
                  const CPalette* palette)
{
    DibLayout layout;
    if (!bits || !ReadLayout(info, layout))
        return {};
    const Band band = ClampBand(layout.height, firstScanLine, scanLines);
    if (band.count == 0)
        return {};
    QImage image(layout.width, band.count, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const std::array<QRgb, 256> lookup = layout.depth <= 8 ? ColourLookup(layout, palette) : std::array<QRgb, 256>{};
    for (int row = 0; row < band.count; ++row) {
        // The band's rows lie bottom-up from `bits`; the image's first row is its top.
        const std::uint8_t* source = bits + static_cast<std::int64_t>(band.count - 1 - row) * layout.lineBytes;
        auto* target = reinterpret_cast<QRgb*>(image.scanLine(row));
        if (layout.depth <= 8)
            ConvertIndexedRow(source, target, layout, lookup);
        else
            ConvertDirectRow(source, target, layout);
    }
    return image;
}

const QImage& CScreenImageCache::Get(const std::uint8_t* info, const std::uint8_t* bits, int firstScanLine,
                                     int scanLines, const CPalette* palette)
{
    if (image.isNull() || info != keyInfo || bits != keyBits || firstScanLine != keyFirstScanLine ||
        scanLines != keyScanLines || palette != keyPalette) {
        image = DibToImage(info, bits, firstScanLine, scanLines, palette);
        keyInfo = info;
        keyBits = bits;
        keyFirstScanLine = firstScanLine;
        keyScanLines = scanLines;
        keyPalette = palette;
    }
    return image;
}

void CScreenImageCache::Forget()
{
    image = QImage();
    keyInfo = nullptr;
    keyBits = nullptr;
    keyPalette = nullptr;
}

CQtDeviceContext::CQtDeviceContext(QPainter* painter, CScreenImageCache* cache)
    : painter(painter), cache(cache)
{
}

int CQtDeviceContext::HasHandle() const
{
    return painter && painter->isActive() ? 1 : 0;
}

void CQtDeviceContext::SelectPalette(const CPalette* palette)
{
    selectedPalette = palette;
}

void CQtDeviceContext::RealizePalette()
{
}

void CQtDeviceContext::SetStretchBltModeColorOnColor()
{
    if (painter)
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
}

void CQtDeviceContext::SetDIBitsToDevice(int x, int y, int width, int height, int srcX, int srcY,
                                         int firstScanLine, int scanLines, const std::uint8_t* bits,
                                         const std::uint8_t* info)
{
    DibLayout layout;
    if (!HasHandle() || width <= 0 || height <= 0 || !ReadLayout(info, layout))
        return;
    QImage converted;
    const QImage* image = &converted;
    if (cache)
        image = &cache->Get(info, bits, firstScanLine, scanLines, selectedPalette);
    else
        converted = DibToImage(info, bits, firstScanLine, scanLines, selectedPalette);
    if (image->isNull())
        return;
    // (x, y) shows the source point (srcX, srcY + height - 1) counted from the bottom-left;
    // the band's top row is bitmap row first + count - 1.
    const Band band = ClampBand(layout.height, firstScanLine, scanLines);
    painter->save();
    painter->setClipRect(QRect(x, y, width, height), Qt::IntersectClip);
    painter->drawImage(QPoint(x - srcX, y + srcY + height - band.first - band.count), *image);
    painter->restore();
}

void CQtDeviceContext::StretchDIBits(int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                                     int srcHeight, const std::uint8_t* bits, const std::uint8_t* info,
                                     RasterOp op)
{
    DibLayout layout;
    if (!HasHandle() || width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0 ||
        !ReadLayout(info, layout))
        return;
    // Never cached: the passes of a transparent stretch change the pixels in between.
    const QImage image = DibToImage(info, bits, 0, layout.height, selectedPalette);
    if (image.isNull())
        return;
    const QRect source(srcX, layout.height - srcY - srcHeight, srcWidth, srcHeight);
    painter->save();
    switch (op) {
    case RasterOp::kSrcAnd:
        painter->setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        break;
    case RasterOp::kSrcPaint:
        painter->setCompositionMode(QPainter::RasterOp_SourceOrDestination);
        break;
    case RasterOp::kSrcCopy:
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        break;
    }
    painter->drawImage(QRect(x, y, width, height), image, source);
    painter->restore();
}
