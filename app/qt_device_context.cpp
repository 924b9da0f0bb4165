/*
 * Bridges the engine's drawing calls to Qt painting. WrapRgb32 views an RGB32 export as a QImage
 * over the export's own bytes. CScreenImageCache keeps one export and the image over it, keyed by
 * the picture's address, so repeated paints reuse them until Forget. CQtDeviceContext draws bands
 * or stretched rectangles of that screen image. It turns the engine's bottom-up row numbers into
 * the image's top-down rows and ignores the bits and header pointers the engine passes.
 */
#include "app/qt_device_context.h"

#include <algorithm>

#include <QPainter>
#include <QRect>

#include "image/image_object.h"

QImage WrapRgb32(const Rgb32Pixels& pixels)
{
    if (pixels.bytes.empty() || pixels.width <= 0 || pixels.height <= 0)
        return {};
    return QImage(pixels.bytes.data(), pixels.width, pixels.height, pixels.BytesPerLine(), QImage::Format_RGB32);
}

const QImage& CScreenImageCache::Get(const CImageObject& picture)
{
    // The key is the picture's address alone, so changes made to the same object are not seen
    // until Forget is called.
    if (image.isNull() || keyPicture != &picture) {
        // The old image reads the old bytes: it goes before they do.
        image = QImage();
        pixels = ExportRgb32(picture);
        image = WrapRgb32(pixels);
        keyPicture = &picture;
    }
    return image;
}

void CScreenImageCache::Forget()
{
    image = QImage();
    pixels = Rgb32Pixels{};
    keyPicture = nullptr;
}

CQtDeviceContext::CQtDeviceContext(QPainter* painter, const QImage* screen) : painter(painter), screen(screen)
{
}

int CQtDeviceContext::HasHandle() const
{
    return painter && painter->isActive() ? 1 : 0;
}

void CQtDeviceContext::SelectPalette(const CPalette*)
{
}

void CQtDeviceContext::RealizePalette()
{
}

void CQtDeviceContext::SetStretchBltModeColorOnColor()
{
    if (painter)
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
}

bool CQtDeviceContext::CanDraw() const
{
    return HasHandle() && screen && !screen->isNull();
}

void CQtDeviceContext::SetDIBitsToDevice(int x, int y, int width, int height, int srcX, int srcY,
                                         int firstScanLine, int scanLines, const std::uint8_t*,
                                         const std::uint8_t*)
{
    if (!CanDraw() || width <= 0 || height <= 0)
        return;
    const int pictureHeight = screen->height();
    // Clamping keeps the band inside the image: on a 100-row image, firstScanLine 90 and scanLines
    // 20 give first 90 and count 10, so the band is rows 0..9 from the top.
    const int first = std::clamp(firstScanLine, 0, pictureHeight);
    const int count = std::clamp(scanLines, 0, pictureHeight - first);
    if (count == 0)
        return;
    // The band's top row is row first + count - 1 from the bottom.
    const QRect band(0, pictureHeight - first - count, screen->width(), count);
    painter->save();
    painter->setClipRect(QRect(x, y, width, height), Qt::IntersectClip);
    // With first 0, count equal to the image height H, srcY 0 and height H, the band is the whole
    // image and its top row lands at y; the clip set above cuts off whatever falls outside the
    // destination.
    painter->drawImage(QPoint(x - srcX, y + srcY + height - first - count), *screen, band);
    painter->restore();
}

void CQtDeviceContext::StretchDIBits(int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                                     int srcHeight, const std::uint8_t*, const std::uint8_t*, RasterOp op)
{
    if (!CanDraw() || width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return;
    // The source is given from the bottom: srcY 10 and srcHeight 20 on a 100-row image read rows
    // 70..89 from the top.
    const QRect source(srcX, screen->height() - srcY - srcHeight, srcWidth, srcHeight);
    // Save and restore keep the composition mode chosen below from affecting later painting.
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
    painter->drawImage(QRect(x, y, width, height), *screen, source);
    painter->restore();
}
