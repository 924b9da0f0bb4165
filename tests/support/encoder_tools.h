#pragma once

#include <string>
#include <vector>

#include "support/fixtures/image_writers.h"

class CImageImpl;

// The command-line encoders Debian ships (cwebp, img2webp from webp; heif-enc from
// libheif-examples), run to make fixtures.

// Whether `tool` is on the PATH.
[[nodiscard]] bool HaveTool(const std::string& tool);
// Runs `tool` with `arguments` (each passed as one word), its output thrown away; true
// when it exited with 0.
[[nodiscard]] bool RunTool(const std::string& tool, const std::vector<std::string>& arguments);

// The picture's colour at (x, y counted from the top); a failed read fails the test.
[[nodiscard]] Rgba PixelFromTop(const CImageImpl& image, int x, int y);
// Each channel of `actual` within `tolerance` of `expected`.
void ExpectNear(const Rgba& actual, const Rgba& expected, int tolerance);
// A reader that refused its file leaves no size and no store.
void ExpectEmpty(const CImageImpl& image);
