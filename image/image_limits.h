#pragma once

#include <cstdint>

// Limits on what a picture may ask for, whether from a file or from a caller. A request
// above either is treated like an allocation that failed: no store, and a reader answers 0.
// 100 megapixels at 24 bits (300 MB of rows) is well inside both.
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 28;  // 268,435,456 pixels
constexpr std::int64_t kMaxStoreBytes = std::int64_t{1} << 30;   // 1 GiB of header, table and rows
#else
// The fuzz targets keep to small pictures: a few bytes that claim a huge frame are legal
// and only cost time, which would spend the fuzzer's budget on zeroing memory.
constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 22;
constexpr std::int64_t kMaxStoreBytes = std::int64_t{1} << 24;
#endif

// Whether a width x height picture has more pixels than any picture may. The sides come in
// as 64 bits, so the product of two ints never wraps below the limit.
[[nodiscard]] constexpr bool ExceedsPixelLimit(std::int64_t width, std::int64_t height)
{
    return width * height > kMaxImagePixels;
}
