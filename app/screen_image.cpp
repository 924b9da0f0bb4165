/*
 * Wraps the engine's RGB32 export as a QImage over the export's own bytes, and keeps one such
 * image, with the bytes it reads, for the picture asked for last.
 */
#include "app/screen_image.h"

#include "image/image_object.h"

QImage WrapRgb32(const Rgb32Pixels& pixels)
{
    // Any empty or non-positive size gives a null image rather than one over no bytes.
    if (pixels.bytes.empty() || pixels.width <= 0 || pixels.height <= 0)
        return {};
    return QImage(pixels.bytes.data(), pixels.width, pixels.height, pixels.BytesPerLine(), QImage::Format_RGB32);
}

const QImage& CScreenImageCache::Get(const CImageObject& picture)
{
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
