#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/dib.h"

class CFileReader;
class CPalette;

// biCompression values a bitmap file may give besides kDibRgb and kDibBitFields (image/dib.h).
// The store only ever holds those two: run-length data is decoded while reading.
constexpr std::uint32_t kDibRle8 = 1;
constexpr std::uint32_t kDibRle4 = 2;
constexpr std::uint32_t kDibAlphaBitFields = 6;

// What ReadDibHeader found: the start of the store and how the file holds its pixels.
struct DibFileHeader {
    // The 40-byte header (positive height, biSizeImage = the padded pixel area, biClrUsed =
    // the entries kept), the three colour masks for kDibBitFields, and the colour table.
    // Empty when the file is not a bitmap this reader accepts.
    std::vector<std::uint8_t> store;
    std::uint32_t fileCompression = kDibRgb;  // kDibRgb, kDibRle8, kDibRle4 or kDibBitFields
    bool topDown = false;                     // the file gave a negative height
};

// Reads the file header (when the data starts with "BM"), the information header, the
// colour masks and the colour table from the reader's position, and leaves the reader at
// the pixel data. An empty store means failure: a short or unknown header, or a size,
// depth or compression that cannot be read.
[[nodiscard]] DibFileHeader ReadDibHeader(CFileReader& file);
// The whole bitmap file as a store: header, masks, colour table, then the bottom-up
// uncompressed rows. Pixels the file does not supply are 0. Empty when the file cannot be
// opened, ReadDibHeader fails, or uncompressed pixel data fall more than 64 MiB short of
// the area the header claims (a claim the file cannot back is refused before allocating).
[[nodiscard]] std::vector<std::uint8_t> ReadDibFile(const std::string& name);
// The same; `complete` tells whether the file held every row (run-length data: up to the
// end of the bitmap or the last row), false when the file ended first or nothing was read.
[[nodiscard]] std::vector<std::uint8_t> ReadDibFile(const std::string& name, bool& complete);
// A palette with one entry per colour-table entry of a store of 8 bits or less per pixel;
// null for deeper pictures, an empty table, or a store too short for its table.
[[nodiscard]] std::unique_ptr<CPalette> PaletteFromDib(const std::vector<std::uint8_t>& store);
