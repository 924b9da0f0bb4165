#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes an 8-bit grayscale PNG of width x height pixels from `gray` (rows top first, no
// padding), replacing `path` only once the whole file is written. 1 written, 0 not.
[[nodiscard]] int WriteGrayPng(const std::string& path, int width, int height,
                               const std::vector<std::uint8_t>& gray);
// The same for 24-bit colour: `rgb` holds red, green, blue for each pixel, rows top first.
[[nodiscard]] int WriteRgbPng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);
