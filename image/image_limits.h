#pragma once

#include <cstdint>

// Limits on what a picture may ask for, whether from a file or from a caller. A request
// above either is treated like an allocation that failed: no store, and a reader answers 0.
// 100 megapixels at 24 bits (300 MB of rows) is well inside both.
constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 28;  // 268,435,456 pixels
constexpr std::int64_t kMaxStoreBytes = std::int64_t{1} << 30;   // 1 GiB of header, table and rows
