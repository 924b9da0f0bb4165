#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.h"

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
