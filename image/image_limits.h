#pragma once

#include <cstdint>

// Limits on what a picture may ask for, whether from a file or from a caller. A request
// above either is treated like an allocation that failed: no store, and a reader answers 0.
// 100 megapixels at 24 bits (300 MB of rows) is well inside both. A decode may be held to
// less (DecodeLimits).
constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 28;  // 268,435,456 pixels
constexpr std::int64_t kMaxStoreBytes = std::int64_t{1} << 30;   // 1 GiB of header, table and rows

// Whether a width x height picture has more pixels than any picture may. The sides come in
// as 64 bits, so the product of two ints never wraps below the limit.
[[nodiscard]] constexpr bool ExceedsPixelLimit(std::int64_t width, std::int64_t height)
{
    return width * height > kMaxImagePixels;
}

// A reduced load (a fit, a thumbnail) promises to cost about what its result does. A reader
// that decodes every pixel whatever size is asked for (PNG, GIF, BMP, a lossless WebP; the
// first three stream their rows, so this is time rather than memory) earns that only up to
// 8 megapixels (a 4K screenshot), and 256 pixels more for each byte of the file: a real
// picture of more is megabytes of data, while a few kilobytes at the formats' best ratios
// can claim hundreds of megapixels.
constexpr std::int64_t kWholeDecodeBasePixels = std::int64_t{1} << 23;
constexpr std::int64_t kWholeDecodePixelsPerFileByte = 256;

// Whether a reduced load may decode a picture of `pixels` whole from a file of `fileBytes`
// bytes; a size that cannot be told (negative) earns the base alone.
[[nodiscard]] constexpr bool WholeDecodeAffordable(std::int64_t pixels, std::int64_t fileBytes)
{
    const std::int64_t earned = fileBytes > 0 ? fileBytes : 0;
    return pixels <= kWholeDecodeBasePixels + kWholeDecodePixelsPerFileByte * earned;
}

// A progressive or multi-scan JPEG is decoded through a buffer of every coefficient of the
// frame, 2 bytes a sample whatever the DCT scale, filled before the first row comes out;
// data that end early only leave zeros in it. So the frame such a file may claim is held
// to the file's size: kFreeMultiScanPixels, plus kMultiScanPixelsPerByte for each byte of
// the file. A 12-megapixel photo needs 64 KB (real ones hold megabytes); without the
// budget, a few hundred bytes that claim 16384 x 16384 cost half a gigabyte and seconds of
// zeros. The desktop's reader and the page (which reads the header before its browser
// decodes) both hold such a file to it.
constexpr std::int64_t kFreeMultiScanPixels = std::int64_t{4} << 20;
constexpr std::int64_t kMultiScanPixelsPerByte = 128;

// Whether a multi-scan JPEG of `pixels` pixels in a file of `fileBytes` bytes is within
// that budget.
[[nodiscard]] constexpr bool FitsMultiScanBudget(std::int64_t pixels, std::int64_t fileBytes)
{
    return pixels <= kFreeMultiScanPixels || (pixels - kFreeMultiScanPixels) / kMultiScanPixelsPerByte < fileBytes;
}
