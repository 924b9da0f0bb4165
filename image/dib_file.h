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
// `file` is read from its position. `complete` tells whether the file held every row
// (run-length data: up to the end of the bitmap or the last row), false when the file
// ended first or nothing was read.
[[nodiscard]] std::vector<std::uint8_t> ReadDibFile(CFileReader& file, bool& complete);
// Takes a bitmap file's rows one at a time (ReadDibFileRows), for a reader that keeps no
// whole picture.
class CDibRowTarget {
public:
    virtual ~CDibRowTarget() = default;
    // `rowStore` is the store of a one-row picture of the file's kind: the header of
    // ReadDibFile's store with a height of 1, the masks, the colour table and one row of 0.
    // `height` rows follow, top-down or bottom-up. Answers where each row is to be decoded
    // (the row of the store, 0 every time), or null to read no rows.
    virtual std::uint8_t* Begin(std::vector<std::uint8_t> rowStore, int height, bool topDown) = 0;
    // The row is complete, and the next one is decoded into the same place, which the
    // target has set to 0 again.
    virtual void RowDone() = 0;
};
// The bitmap file read as ReadDibFile reads it (the same refusals), a row at a time in the
// file's order. 1 when every row was handed over (run-length data up to the end of the
// bitmap: the rows after it are handed over as 0); 0 when the file ended first, and the
// row it broke off in is left in place without being handed over; -1 when no rows were
// read (the file cannot be opened or read, or Begin answered null).
[[nodiscard]] int ReadDibFileRows(CFileReader& file, CDibRowTarget& target);
// A palette with one entry per colour-table entry of a store of 8 bits or less per pixel;
// null for deeper pictures, an empty table, or a store too short for its table.
[[nodiscard]] std::unique_ptr<CPalette> PaletteFromDib(const std::vector<std::uint8_t>& store);
