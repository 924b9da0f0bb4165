#pragma once

#include <cstdint>
#include <vector>

// The packed bitmap store: a 40-byte little-endian BITMAPINFOHEADER, (three colour masks
// for biCompression 3,) the colour table, then the bottom-up pixel rows padded to 4 bytes.
constexpr int kDibHeaderBytes = 40;
// Room CreateDib leaves for header and the largest colour table.
constexpr int kDibReservedBytes = 1064;
// biCompression of a store: plain rows, or pixels described by the three bit masks that
// follow the header (BI_RGB and BI_BITFIELDS of the bitmap format).
constexpr std::uint32_t kDibRgb = 0;
constexpr std::uint32_t kDibBitFields = 3;
// Bytes of the three 32-bit colour masks (red, green, blue) that follow the header for bit fields.
constexpr int kDibMaskBytes = 12;

// The header fields, little-endian in the store.
struct BitmapInfoHeader {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

// Reads the header at the start of `store` (which must hold at least 40 bytes).
[[nodiscard]] BitmapInfoHeader ReadInfoHeader(const std::uint8_t* store);
// Writes `header` to the first 40 bytes of `store`.
void WriteInfoHeader(std::uint8_t* store, const BitmapInfoHeader& header);

// Bytes of one padded row, or -1 when negative sizes or the size limits forbid it.
[[nodiscard]] std::int64_t DibLineBytes(int depth, int width);
// Bytes of the store CreateDib would make (padded rows + 1064), or -1 when the depth is
// outside 1..32, a size is negative, or the picture or store is above the limits.
[[nodiscard]] std::int64_t DibStoreBytes(int depth, int width, int height);
// A zero-filled store of S + 1064 bytes (header, standard colours, rows); empty when the
// size is refused by DibStoreBytes or the memory cannot be had.
[[nodiscard]] std::vector<std::uint8_t> CreateDib(int depth, int width, int height);
// Offset of the first pixel row: biSize + 4 x biClrUsed, plus 12 for bit masks.
// `store` must hold at least 40 bytes.
[[nodiscard]] std::int64_t DibBitsOffset(const std::uint8_t* store);
// Writes the 16-bit indices 0 .. n - 1 at the start of the colour table, n being biClrUsed,
// or 2^biBitCount when that is 0 and the depth is 8 or less. Does nothing for n = 0, for
// 3 entries with bit masks, and when the indices would not fit the colour table or store.
void SetColorIndexTable(std::vector<std::uint8_t>& store);
