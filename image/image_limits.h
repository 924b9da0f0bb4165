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

// A load is held to a budget of what its decode costs: the pixels the decoder works through
// (time) and the bytes it holds at its peak (memory), both told from the header before
// anything is decoded. A real picture of many pixels is much data, while a few kilobytes at
// the formats' best ratios can claim hundreds of megapixels; so beyond a base that any
// ordinary picture stays within, a budget grows only with the bytes that carry picture data
// (image data chunks, scans, frames: PictureInfo::dataBytes), never with the file's size,
// which comments, private chunks or trailing bytes could pad.
//
// A reduced load (a fit, a thumbnail) promises to cost about what its result does: it may
// work through 8 megapixels (a 4K screenshot), and 256 pixels more for each byte of
// picture data.
constexpr std::int64_t kWholeDecodeBasePixels = std::int64_t{1} << 23;
constexpr std::int64_t kWholeDecodePixelsPerFileByte = 256;
// ... and hold 128 MiB (a 12-megapixel picture turned upright, or a phone's photo decoded
// whole by a library that cannot reduce), and 64 bytes more for each byte of picture data.
constexpr std::int64_t kReducedLoadBaseStoreBytes = std::int64_t{128} << 20;
constexpr std::int64_t kReducedLoadStorePerDataByte = 64;
// A load at the original size gives the picture itself, so what it holds is bounded by the
// limits alone; the pixels it works through are 16 megapixels, and 4096 more for each byte
// of picture data, above the best ratio of any format's ordinary encoder.
constexpr std::int64_t kFullLoadBasePixels = std::int64_t{1} << 24;
constexpr std::int64_t kFullLoadPixelsPerDataByte = 4096;

// The thumbnailer promises a picture, or a refusal, within a fraction of a second and
// 64 MB for the whole process on any file, as a file manager runs it on whatever a folder
// holds: it works through at most 32 megapixels (about 0.2 s for the slowest reader) and
// holds at most 32 MiB, whatever the file earns.
constexpr std::int64_t kThumbnailMaxPixels = std::int64_t{32} << 20;
constexpr std::int64_t kThumbnailMaxStoreBytes = std::int64_t{32} << 20;

// Whether a reduced load may work through `pixels` pixels of a file whose picture data are
// `dataBytes` bytes; a count that cannot be told (negative) earns the base alone.
[[nodiscard]] constexpr bool WholeDecodeAffordable(std::int64_t pixels, std::int64_t dataBytes)
{
    const std::int64_t earned = dataBytes > 0 ? dataBytes : 0;
    return pixels <= kWholeDecodeBasePixels + kWholeDecodePixelsPerFileByte * earned;
}

// A progressive or multi-scan JPEG is decoded through a buffer of every coefficient of the
// frame, 2 bytes a sample whatever the DCT scale, filled before the first row comes out;
// data that end early only leave zeros in it. So the frame such a file may claim is held
// to the file's size: kFreeMultiScanPixels, plus kMultiScanPixelsPerByte for each byte of
// the file. A 12-megapixel photo needs 64 KB (real ones hold megabytes); without the
// budget, a few hundred bytes that claim 16384 x 16384 cost half a gigabyte and seconds of
// zeros. The desktop's reader and the page (which reads the header before its browser
// decodes) both hold such a file to it; the desktop's counts only the bytes from the first
// scan on when its header told them.
constexpr std::int64_t kFreeMultiScanPixels = std::int64_t{4} << 20;
constexpr std::int64_t kMultiScanPixelsPerByte = 128;

// Whether a multi-scan JPEG of `pixels` pixels in a file of `fileBytes` bytes is within
// that budget.
[[nodiscard]] constexpr bool FitsMultiScanBudget(std::int64_t pixels, std::int64_t fileBytes)
{
    return pixels <= kFreeMultiScanPixels || (pixels - kFreeMultiScanPixels) / kMultiScanPixelsPerByte < fileBytes;
}
