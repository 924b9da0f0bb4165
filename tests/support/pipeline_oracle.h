#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// The pipeline worked out step by step, apart from the converter's own staging: the grays
// gray(x, y) (y counted from the top) go through the gamma table into a work picture that
// is halftoned at `depth` with `dither` (ConvertImage's numbers). Answers the level index
// of every pixel (0 darkest), top row first.
[[nodiscard]] std::vector<int> ExpectedLevels(int width, int height,
                                              const std::function<std::uint8_t(int x, int y)>& gray, int depth,
                                              int dither, float gamma);

// The stored values (0 white) an image record must hold for those levels, top row first.
[[nodiscard]] std::vector<int> ExpectedValues(int width, int height,
                                              const std::function<std::uint8_t(int x, int y)>& gray, int depth,
                                              int dither, float gamma);
