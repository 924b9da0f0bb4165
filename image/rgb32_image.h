#pragma once

#include <cstdint>
#include <vector>

class CImageImpl;
class CImageObject;

// A picture unpacked for the screen once: `height` rows of `width` pixels, the top row
// first, each pixel one 32-bit 0xAARRGGBB word in the host's byte order (the layout of a
// 32-bit RGB screen image). Alpha is always 0xFF: the preview draws every pixel opaque.
struct Rgb32Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;  // 4 x width x height; empty for no picture

    [[nodiscard]] int BytesPerLine() const { return 4 * width; }
    // The pixel at column x of row `row`, rows counted from the top; both must lie inside.
    [[nodiscard]] std::uint32_t Pixel(int x, int row) const;
};

// The colours GetRGB gives, for every pixel of every depth: palette entries (opaque black
// for a value the palette has no entry for), gray levels of pictures without palette
// (colour type 0 or 4), bit-field and 5-5-5 pixels, and 24- and 32-bit colour. Empty
// (width and height 0) for a picture without store or without pixels.
[[nodiscard]] Rgb32Pixels ExportRgb32(const CImageImpl& picture);
// The same for a handle; empty without implementation.
[[nodiscard]] Rgb32Pixels ExportRgb32(const CImageObject& picture);
