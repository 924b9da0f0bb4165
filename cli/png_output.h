#pragma once

#include <cstdint>
#include <vector>

// Encodes an 8-bit grayscale PNG of width x height pixels from `gray` (rows top first, no
// padding) into `out`. 1 encoded; 0 for a size that does not match `gray` or a failure
// inside libpng, `out` then untouched. Writing the file is the caller's (WriteOutputFile).
[[nodiscard]] int EncodeGrayPng(int width, int height, const std::vector<std::uint8_t>& gray,
                                std::vector<std::uint8_t>& out);
// The same for 24-bit colour: `rgb` holds red, green, blue for each pixel, rows top first.
[[nodiscard]] int EncodeRgbPng(int width, int height, const std::vector<std::uint8_t>& rgb,
                               std::vector<std::uint8_t>& out);
