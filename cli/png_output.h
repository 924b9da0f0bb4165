#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Encodes an 8-bit grayscale PNG of width x height pixels from `gray` (rows top first, no
// padding) into `out`. 1 encoded; 0 for a size that does not match `gray` or a failure
// inside libpng, `out` then untouched. Writing the file is the caller's (WriteOutputFile).
[[nodiscard]] int EncodeGrayPng(int width, int height, const std::vector<std::uint8_t>& gray,
                                std::vector<std::uint8_t>& out);
// Fills `row` with row `y` of the picture (top row first): width bytes of gray, or three
// a pixel for colour. Called once a row, in order; it must not throw.
using PngRowSource = std::function<void(int y, std::uint8_t* row)>;
// The same, the rows asked of `source` one at a time, so that only one row of the
// picture is held beside the compressed PNG, however large the picture.
[[nodiscard]] int EncodeGrayPngRows(int width, int height, const PngRowSource& source, std::vector<std::uint8_t>& out);
// The same for 24-bit colour: `rgb` holds red, green, blue for each pixel, rows top first.
[[nodiscard]] int EncodeRgbPng(int width, int height, const std::vector<std::uint8_t>& rgb,
                               std::vector<std::uint8_t>& out);
