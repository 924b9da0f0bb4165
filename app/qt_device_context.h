#pragma once

#include <cstdint>

#include <QImage>

#include "image/device_context.h"
#include "image/rgb32_image.h"

class CImageObject;
class QPainter;

// The engine's RGB32 export as a screen image that reads the export's bytes in place: no
// copy and no conversion. The export must outlive the image. A null image for an empty export.
[[nodiscard]] QImage WrapRgb32(const Rgb32Pixels& pixels);

// Keeps the screen image of the picture drawn last: the engine unpacks a picture once, and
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

// Draws on a QPainter from the screen image of the picture being drawn. The engine passes
// that picture's store to SetDIBitsToDevice and StretchDIBits; its colours were resolved
// when the screen image was made, so the store itself (header, colour table, rows) is never
// read here and a selected palette changes nothing. Not owned: the painter and the image.
class CQtDeviceContext final : public CDeviceContext {
public:
    // `screen`: the picture's screen image (top row first); null draws nothing.
    explicit CQtDeviceContext(QPainter* painter, const QImage* screen = nullptr);

    [[nodiscard]] int HasHandle() const override;
    void SelectPalette(const CPalette* palette) override;
    void RealizePalette() override;
    void SetStretchBltModeColorOnColor() override;
    // Rows firstScanLine .. firstScanLine + scanLines - 1 (from the bottom) of the screen
    // image; (x, y) shows the source point (srcX, srcY + height - 1) counted from the
    // bottom-left, and nothing is drawn outside (x, y, width, height).
    void SetDIBitsToDevice(int x, int y, int width, int height, int srcX, int srcY, int firstScanLine,
                           int scanLines, const std::uint8_t* bits, const std::uint8_t* info) override;
    // The source rectangle of the screen image scaled to the destination and combined by
    // `op`. The mask passes of a transparent stretch change the store between two calls,
    // which the screen image made before does not follow: the preview never stretches.
    void StretchDIBits(int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                       int srcHeight, const std::uint8_t* bits, const std::uint8_t* info,
                       RasterOp op) override;

private:
    [[nodiscard]] bool CanDraw() const;

    QPainter* painter;
    const QImage* screen;
};
