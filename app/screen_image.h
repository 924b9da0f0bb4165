#pragma once

#include <QImage>

#include "image/rgb32_image.h"

class CImageObject;

// The engine's RGB32 export as a screen image that reads the export's bytes in place: no
// copy and no conversion. The export must outlive the image. A null image for an empty export.
[[nodiscard]] QImage WrapRgb32(const Rgb32Pixels& pixels);

// Keeps the screen image of the picture painted last: the engine unpacks a picture once, and
// painting it again (as while it is dragged) only copies the part that shows. Forget it
// whenever the picture may have changed.
class CScreenImageCache {
public:
    // The screen image of `picture`, made when the picture is not the one kept; a null
    // image for a picture without pixels.
    [[nodiscard]] const QImage& Get(const CImageObject& picture);
    void Forget();

private:
    const CImageObject* keyPicture = nullptr;
    Rgb32Pixels pixels;
    QImage image;  // reads `pixels`
};
