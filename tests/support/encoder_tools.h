#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.h"

class CImageImpl;

// The command-line encoders Debian ships (cwebp, img2webp from webp; heif-enc from
// libheif-examples), run to make fixtures.

// Whether `tool` is on the PATH.
[[nodiscard]] bool HaveTool(const std::string& tool);
// Runs `tool` with `arguments` (each passed as one word), its output thrown away; true
// when it exited with 0.
[[nodiscard]] bool RunTool(const std::string& tool, const std::vector<std::string>& arguments);

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
};

// Writes an 8-bit PNG of colour type 6 (with alpha) or 2 to `path`; pixel(x, y) counts y
// from the top.
void WriteRgbaPng(const std::string& path, int width, int height, bool alpha,
                  const std::function<Rgba(int x, int y)>& pixel);

// Four flat quadrants from the top left: red, green, then blue below red and yellow below
// green, so any turn, mirror or scale shows a known colour in each corner.
[[nodiscard]] Rgba Quadrant(int x, int y, int width, int height);
// The picture's colour at (x, y counted from the top); a failed read fails the test.
[[nodiscard]] Rgba PixelFromTop(const CImageImpl& image, int x, int y);
// Each channel of `actual` within `tolerance` of `expected`.
void ExpectNear(const Rgba& actual, const Rgba& expected, int tolerance);
// A reader that refused its file leaves no size and no store.
void ExpectEmpty(const CImageImpl& image);
