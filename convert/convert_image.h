#pragma once

#include <cstdint>
#include <memory>

class CImageObject;

// GrayDepth, DitherMode and CompressionKind values.
constexpr int kDepthBlackWhite = 0;
constexpr int kDepthGray4 = 1;
constexpr int kDepthGray16 = 2;
constexpr int kDitherNone = 0;
constexpr int kDitherOrdered = 1;
constexpr int kDitherDiffusion = 2;
constexpr int kCompressNone = 0;
constexpr int kCompressRle = 1;
constexpr int kCompressLz77 = 2;

// What became of a file-mode conversion.
constexpr int kConvertWritten = 1;     // the database file was written
constexpr int kConvertWriteFailed = 0; // nothing written; an old file of that name is untouched
constexpr int kConvertTooLarge = -1;   // padded width or height does not fit the record header

// The image record header, 58 bytes, 16-bit numbers big-endian.
struct ImageRecordHeader {
    char name[32];
    std::uint8_t compression;
    std::uint8_t depthCode;
    std::uint8_t reserved[16];
    std::uint8_t fillWord1[2];
    std::uint8_t fillWord2[2];
    std::uint8_t width[2];
    std::uint8_t height[2];
};
static_assert(sizeof(ImageRecordHeader) == 58);

// Fills `table` (256 bytes) with the gray value for each gray 0..255 at `gamma`: the
// integer part of 255 x (i / 255)^(1 / gamma) + 0.5. A gamma outside 0.2..2.0 still
// gives values 0..255.
void BuildGammaTable(std::uint8_t* table, float gamma);

// 1 when a picture of this size fits the record's 16-bit width and height at `depth`
// (the width once padded to whole, even-sized rows); 0 otherwise or for negative sizes.
[[nodiscard]] int FitsImageRecord(int depth, int width, int height);

// File mode (outputPath not null): writes the one-record database and answers null;
// `outcome`, when given, receives kConvertWritten, kConvertWriteFailed (also for a picture
// without pixels) or kConvertTooLarge (nothing is written). The file is replaced only
// once it is complete. Preview mode (outputPath null): answers a new picture showing the
// halftoned levels (the caller owns it), or null for a picture without pixels; `outcome`
// is not touched. Keeps no state between calls, so conversions may run in parallel.
std::unique_ptr<CImageObject> ConvertImage(int depth, const CImageObject& source,
                                           const char* outputPath, const char* title,
                                           int compression, int dither, float gamma,
                                           int* outcome = nullptr);
