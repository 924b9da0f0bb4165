#pragma once

#include <cstdint>

#include <QImage>

#include "image/device_context.h"

class CPalette;
class QPainter;

// The rows firstScanLine .. firstScanLine + scanLines - 1 (counted from the bottom) of a
// packed bitmap as a screen image, top row first. `bits` points at row firstScanLine.
// With a palette, pixel value i shows the palette entry that colour-table slot i names
// (the store's table holds palette indices); without one, pictures of 8 bits or less show
// their values as gray levels and deeper ones their own colours. A null image when the
// header describes nothing drawable.
[[nodiscard]] QImage DibToImage(const std::uint8_t* info, const std::uint8_t* bits, int firstScanLine,
                                int scanLines, const CPalette* palette);

// Keeps the screen image of the picture drawn last, so that painting a large picture
// again only copies the part that shows. Forget it whenever the picture may have changed.
class CScreenImageCache {
public:
    [[nodiscard]] const QImage& Get(const std::uint8_t* info, const std::uint8_t* bits, int firstScanLine,
                                    int scanLines, const CPalette* palette);
    void Forget();

private:
    const std::uint8_t* keyInfo = nullptr;
    const std::uint8_t* keyBits = nullptr;
    int keyFirstScanLine = 0;
    int keyScanLines = 0;
    const CPalette* keyPalette = nullptr;
    QImage image;
};

// Draws on a QPainter. Not owned: the painter, the cache and the selected palette.
class CQtDeviceContext final : public CDeviceContext {
public:
    // With a cache, SetDIBitsToDevice converts a picture only when it differs from the last.
    explicit CQtDeviceContext(QPainter* painter, CScreenImageCache* cache = nullptr);

    [[nodiscard]] int HasHandle() const override;
    void SelectPalette(const CPalette* palette) override;
    // Colours are looked up when the bitmap is converted; there is nothing to realise.
    void RealizePalette() override;
    void SetStretchBltModeColorOnColor() override;
    void SetDIBitsToDevice(int x, int y, int width, int height, int srcX, int srcY, int firstScanLine,
                           int scanLines, const std::uint8_t* bits, const std::uint8_t* info) override;
    void StretchDIBits(int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                       int srcHeight, const std::uint8_t* bits, const std::uint8_t* info,
                       RasterOp op) override;

private:
    QPainter* painter;
    CScreenImageCache* cache;
    const CPalette* selectedPalette = nullptr;
};
