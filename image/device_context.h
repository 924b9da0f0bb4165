#pragma once

#include <cstdint>

class CPalette;

// Raster operations the model asks of a device when it blits a packed bitmap.
enum class RasterOp { kSrcCopy, kSrcAnd, kSrcPaint };

// The drawing surface a picture is drawn on. The engine knows nothing of the screen: the
// dialog implements this with QPainter, tests with a recording fake.
//
// `info` is the packed bitmap store (40-byte header, colour table, rows) and `bits` its
// first (bottom) pixel row. Pixel values are palette-relative: value i shows entry i of
// the palette selected into the device. The rectangles are passed on as the caller gave
// them: a device reads only the rows and columns the header of `info` declares, and
// clips whatever part of a source rectangle lies outside them.
class CDeviceContext {
public:
    virtual ~CDeviceContext() = default;

    // 0 for a device that cannot draw (the platform's device context without handle).
    [[nodiscard]] virtual int HasHandle() const = 0;
    // The palette that pixel values index; null selects none. Not owned.
    virtual void SelectPalette(const CPalette* palette) = 0;
    virtual void RealizePalette() = 0;
    virtual void SetStretchBltModeColorOnColor() = 0;
    // Copies the source rectangle (srcX, srcY: bottom-left origin, as for bottom-up
    // bitmaps) at its natural size to (x, y, width, height) of the device.
    virtual void SetDIBitsToDevice(int x, int y, int width, int height, int srcX, int srcY,
                                   int firstScanLine, int scanLines, const std::uint8_t* bits,
                                   const std::uint8_t* info) = 0;
    virtual void StretchDIBits(int x, int y, int width, int height, int srcX, int srcY,
                               int srcWidth, int srcHeight, const std::uint8_t* bits,
                               const std::uint8_t* info, RasterOp op) = 0;
};
