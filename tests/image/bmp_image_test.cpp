/*
 * Tests a bitmap reader by building bitmap files byte by byte, writing them to a temporary
 * directory and checking what the reader makes of them. BmpLayout describes one file. PaletteSpec,
 * DirectSpec and WithMasks fill it with a fixed 5 x 3 picture, PackRows packs its rows, and
 * MakeBmp lays out file header, information header, masks, colour table and pixels in that order.
 * Each test reads the bytes through ReadBmp and checks sides, the stored header, the palette and
 * each pixel against the same helper functions that produced them. Other tests cover run-length
 * data, cut-off and damaged files, reading twice into one object, and the header-only reader.
 */
#include "image/bmp_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "convert/picture_load.h"
#include "image/dib.h"
#include "image/dib_file.h"
#include "image/image_object.h"
#include "image/palette.h"
#include "support/fixtures/picture_writers.h"
#include "support/read_file.h"
#include "support/test_env.h"

namespace {

// Writes the low 16 bits of value little-endian at `at`, dropping higher bits; out must already
// hold at least at + 2 bytes, since operator[] does no bounds check.
void Put16At(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Splits value into two little-endian halves, so 0x12345678 becomes the bytes 78 56 34 12.
void Put32At(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    Put16At(out, at, value & 0xFFFF);
    Put16At(out, at + 2, value >> 16);
}

std::uint32_t Get32At(const std::vector<std::uint8_t>& in, std::size_t at)
{
    // The top byte is widened to 32 bits before its shift by 24, so a byte of 0x80 or more cannot
    // shift into the sign bit of an int.
    return in[at] | (in[at + 1] << 8) | (in[at + 2] << 16) | (static_cast<std::uint32_t>(in[at + 3]) << 24);
}

// A bitmap file as a writer would lay it out. Bit masks go inside a header of 52 bytes or
// more and right behind a 40-byte one.
struct BmpLayout {
    // Without it the information header starts at byte 0, and no pixel offset tells the reader
    // where the pixels begin.
    bool fileHeader = true;
    // 12 selects the core layout with 16-bit sides, no compression field and 3-byte table entries.
    std::uint32_t headerSize = 40;  // 12, 40, 108, 124
    std::int32_t width = 0;
    std::int32_t height = 0;        // negative: rows stored top-down
    int depth = 8;
    std::uint32_t compression = kDibRgb;
    std::uint32_t clrUsed = 0;
    std::uint32_t sizeImage = 0xFFFFFFFF;  // all ones: the size of `pixels`
    // Written blue, green, red; it may be empty, or longer than the depth can index.
    std::vector<Rgb> table;
    // Written only when compression is kDibBitFields.
    std::array<std::uint32_t, 3> masks{};
    std::vector<std::uint8_t> pixels;      // the pixel data as the file holds it
};

// Computes each part's offset first, then fills a zeroed buffer. For example, with a file header,
// a 40-byte header and 16 entries, the table starts at 54 and the pixels at 54 + 64 = 118. With
// bit fields behind a 40-byte header, 12 mask bytes push the table to 66.
std::vector<std::uint8_t> MakeBmp(const BmpLayout& layout)
{
    const bool core = layout.headerSize == 12;
    const std::size_t fileHeader = layout.fileHeader ? 14 : 0;
    const bool bitFields = layout.compression == kDibBitFields;
    // Headers of 108 or 124 bytes already hold the masks at their offsets 40 to 51, so extra bytes
    // are only added behind a smaller header.
    const std::size_t masksAfter = bitFields && layout.headerSize < 52 ? 12 : 0;
    const std::size_t tableAt = fileHeader + layout.headerSize + masksAfter;
    const std::size_t entryBytes = core ? 3 : 4;
    const std::size_t pixelsAt = tableAt + entryBytes * layout.table.size();
    // Zero-filled, so every field left unwritten, such as resolutions, important colours,
    // colour-space data and each entry's fourth byte, reads as 0.
    std::vector<std::uint8_t> out(pixelsAt);
    if (layout.fileHeader) {
        out[0] = 'B';
        out[1] = 'M';
        // The file size covers the pixels too. The offset at 10 points past the whole table, so a
        // table longer than the depth needs still places the pixels correctly.
        Put32At(out, 2, static_cast<std::uint32_t>(pixelsAt + layout.pixels.size()));
        Put32At(out, 10, static_cast<std::uint32_t>(pixelsAt));
    }
    const std::size_t h = fileHeader;
    Put32At(out, h, layout.headerSize);
    if (core) {
        Put16At(out, h + 4, static_cast<std::uint32_t>(layout.width));
        Put16At(out, h + 6, static_cast<std::uint32_t>(layout.height));
        // The plane count is always 1.
        Put16At(out, h + 8, 1);
        Put16At(out, h + 10, static_cast<std::uint32_t>(layout.depth));
    } else {
        Put32At(out, h + 4, static_cast<std::uint32_t>(layout.width));
        Put32At(out, h + 8, static_cast<std::uint32_t>(layout.height));
        Put16At(out, h + 12, 1);
        Put16At(out, h + 14, static_cast<std::uint32_t>(layout.depth));
        Put32At(out, h + 16, layout.compression);
        // The all-ones default stores the real byte count of pixels. Any other value, including 0,
        // is stored as given.
        Put32At(out, h + 20, layout.sizeImage == 0xFFFFFFFF ? static_cast<std::uint32_t>(layout.pixels.size()) : layout.sizeImage);
        Put32At(out, h + 32, layout.clrUsed);
        if (bitFields) {
            // Offset 40 from the header start is the 12-byte gap behind a 40-byte header, or the
            // mask fields inside a larger one, so one loop serves both.
            for (int c = 0; c < 3; ++c)
                Put32At(out, h + 40 + 4 * static_cast<std::size_t>(c), layout.masks[static_cast<std::size_t>(c)]);
        }
    }
    for (std::size_t i = 0; i < layout.table.size(); ++i) {
        out[tableAt + entryBytes * i] = layout.table[i].blue;
        out[tableAt + entryBytes * i + 1] = layout.table[i].green;
        out[tableAt + entryBytes * i + 2] = layout.table[i].red;
    }
    out.insert(out.end(), layout.pixels.begin(), layout.pixels.end());
    return out;
}

// Padded rows of `depth`-bit values, bottom row first unless topDown; value(x, yTop)
// counts rows from the top. Values of 8 bits and more are stored little-endian.
std::vector<std::uint8_t> PackRows(int depth, int width, int height, bool topDown,
                                   const std::function<std::uint32_t(int, int)>& value)
{
    // Rows are padded to a multiple of 4 bytes. For a width of 5, 4 bits give (20 + 31) / 32 * 4 =
    // 4 bytes, and 24 bits give (120 + 31) / 32 * 4 = 16 bytes.
    const std::size_t lineBytes = static_cast<std::size_t>((width * depth + 31) / 32 * 4);
    std::vector<std::uint8_t> out(lineBytes * static_cast<std::size_t>(height));
    for (int i = 0; i < height; ++i) {
        // i is the order of storage; bottom-up storage puts the picture's last row first.
        const int yTop = topDown ? i : height - 1 - i;
        std::uint8_t* line = out.data() + lineBytes * static_cast<std::size_t>(i);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = value(x, yTop);
            if (depth < 8) {
                // Values below 8 bits fill each byte from its top bit. At 4 bits, x = 0 shifts by
                // 4 and x = 1 by 0; at 1 bit, x = 3 shifts by 4. The value is ORed in, so one
                // wider than depth would spill into its neighbours.
                const int shift = 8 - depth - (x * depth) % 8;
                line[x * depth / 8] |= static_cast<std::uint8_t>(v << shift);
            } else {
                // Writes depth / 8 bytes: 2 for 16 bits, 3 for 24 and 4 for 32.
                for (int b = 0; b < depth / 8; ++b)
                    line[x * depth / 8 + b] = static_cast<std::uint8_t>(v >> (8 * b));
            }
        }
    }
    return out;
}

constexpr int kWidth = 5;  // odd, so every depth below 32 pads its rows
constexpr int kHeight = 3;

// Colours whose components survive five bits per component exactly.
const std::array<Rgb, 8> kDirectColours = {{
    {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255},
}};

// Steps through the eight colours by 1 per column and 3 per row, so neighbouring rows differ. For
// example x = 0, yTop = 1 gives index 3, pure blue.
Rgb DirectColour(int x, int yTop)
{
    return kDirectColours[static_cast<std::size_t>((x + 3 * yTop) % 8)];
}

// Green is 255 - i, so for up to 256 entries no two entries are equal; red wraps modulo 256. Entry
// 0 is {1, 255, 0}.
std::vector<Rgb> Palette(int count)
{
    std::vector<Rgb> out;
    for (int i = 0; i < count; ++i)
        out.push_back({static_cast<std::uint8_t>(i * 13 + 1), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7)});
    return out;
}

// For example, with 4 colours, x = 3 and yTop = 1 give (3 + 2) % 4 = 1.
int IndexPicture(int x, int yTop, int colours)
{
    return (x + 2 * yTop) % colours;
}

// Blue goes in the low byte, which PackRows writes first, giving the file's B, G, R order. Used at
// 32 bits, this leaves the fourth byte 0.
std::uint32_t Bgr24(Rgb c) { return c.blue | (c.green << 8) | (c.red << 16); }
// Keeps the top 5 bits of each component; 255 >> 3 = 31 and 0 stay exact, so the direct colours
// come back unchanged.
std::uint32_t Rgb555(Rgb c) { return ((c.red >> 3) << 10) | ((c.green >> 3) << 5) | (c.blue >> 3); }
std::uint32_t Rgb565(Rgb c) { return ((c.red >> 3) << 11) | ((c.green >> 2) << 5) | (c.blue >> 3); }
// Pairs with the kRedLow masks, which put red in the lowest byte.
std::uint32_t RedLow32(Rgb c) { return c.red | (c.green << 8) | (c.blue << 16); }

// A header claiming a width x height picture, followed by only `present` pixel bytes.
std::vector<std::uint8_t> ClaimingBmp(std::int32_t width, std::int32_t height, int depth, std::uint32_t compression,
                                      std::size_t present)
{
    // The default 40-byte header with a file header, so the pixel offset is known, while a
    // biSizeImage of 0 gives no size at all.
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.depth = depth;
    layout.compression = compression;
    if (depth <= 8)
        layout.table = Palette(1 << depth);
    layout.sizeImage = 0;
    // Each present byte is 1, so at 8 bits every pixel read from the file has index 1 and any
    // missing one reads as 0.
    layout.pixels.assign(present, 1);
    return MakeBmp(layout);
}

// Pixel bytes an uncompressed file may lack and still load, its missing pixels 0.
constexpr std::size_t kMissingAllowance = std::size_t{64} << 20;
// Rows of this 8-bit picture are 8 KiB, so 8192 of them are exactly the allowance.
constexpr int kWideRow = 8192;

// Every call overwrites the same file name in dir, and it returns ReadFile's result, 1 on success
// in these tests.
int ReadBmp(CBmpImage& picture, const TempDir& dir, const std::vector<std::uint8_t>& bytes)
{
    const std::string path = dir.Path("picture.bmp");
    WriteBytes(path, bytes);
    return ReadFile(picture, path);
}

// biClrUsed is left 0 when the table is full for the depth, and set otherwise. For example, 8 bits
// with 256 entries gives 0, and 4 bits with 20 entries gives 20. A top-down picture gets a
// negative height, while PackRows still takes the positive one.
BmpLayout PaletteSpec(int depth, int colours, std::uint32_t headerSize = 40, bool topDown = false)
{
    BmpLayout layout;
    layout.headerSize = headerSize;
    layout.width = kWidth;
    layout.height = topDown ? -kHeight : kHeight;
    layout.depth = depth;
    layout.table = Palette(colours);
    layout.clrUsed = colours == (1 << depth) ? 0 : static_cast<std::uint32_t>(colours);
    layout.pixels = PackRows(depth, kWidth, kHeight, topDown, [colours](int x, int y) {
        return static_cast<std::uint32_t>(IndexPicture(x, y, colours));
    });
    return layout;
}

// No table. pack turns each of the picture's colours into the value stored for one pixel.
BmpLayout DirectSpec(int depth, const std::function<std::uint32_t(Rgb)>& pack, std::uint32_t headerSize = 40,
                   bool topDown = false)
{
    BmpLayout layout;
    layout.headerSize = headerSize;
    layout.width = kWidth;
    layout.height = topDown ? -kHeight : kHeight;
    layout.depth = depth;
    layout.pixels = PackRows(depth, kWidth, kHeight, topDown, [&pack](int x, int y) { return pack(DirectColour(x, y)); });
    return layout;
}

// Works on its own copy of layout and returns it with bit-field compression.
BmpLayout WithMasks(BmpLayout layout, std::array<std::uint32_t, 3> masks)
{
    layout.compression = kDibBitFields;
    layout.masks = masks;
    return layout;
}

TEST(BmpImage, EveryLayoutGivesThePicturesColours)
{
    constexpr std::array<std::uint32_t, 3> k565 = {0xF800, 0x07E0, 0x001F};
    constexpr std::array<std::uint32_t, 3> kRedLow = {0x000000FF, 0x0000FF00, 0x00FF0000};
    struct Case {
        const char* name;
        BmpLayout layout;
        int colours;  // palette pictures: the palette's entries; 0: direct colour
    };
    // Without a file header there is no pixel offset, so biClrUsed is set explicitly and the
    // pixels sit right behind its 16 entries.
    BmpLayout bare = PaletteSpec(8, 16);
    bare.fileHeader = false;
    bare.clrUsed = 16;
    // A 24-bit picture carrying a table that must be stepped over, yet the case expects direct
    // colour with no palette.
    BmpLayout withSixteenColours = DirectSpec(24, Bgr24);
    withSixteenColours.table = Palette(16);
    withSixteenColours.clrUsed = 16;
    BmpLayout noSizeImage = PaletteSpec(4, 16);
    noSizeImage.sizeImage = 0;
    // 20 entries at 4 bits; the case expects a palette of only 16, the count 4 bits can index.
    BmpLayout moreColoursThanValues = PaletteSpec(4, 20);
    moreColoursThanValues.clrUsed = 20;
    BmpLayout bareMoreColours = moreColoursThanValues;
    bareMoreColours.fileHeader = false;
    // An all-ones biClrUsed on a 24-bit picture, which the case expects to load like plain 24-bit.
    BmpLayout absurdColourCount = DirectSpec(24, Bgr24);
    absurdColourCount.clrUsed = 0xFFFFFFFF;
    BmpLayout sixteenColoursOfEight = PaletteSpec(8, 16);
    sixteenColoursOfEight.clrUsed = 16;
    // The header's biClrUsed of 0 implies 256 entries, but only 16 precede the pixel offset, and
    // the case expects a 16-entry palette.
    BmpLayout unusedEntriesLeftOut = PaletteSpec(8, 16);
    unusedEntriesLeftOut.clrUsed = 0;

    const std::vector<Case> cases = {
        {"1-bit", PaletteSpec(1, 2), 2},
        {"2-bit", PaletteSpec(2, 4), 4},
        {"4-bit", PaletteSpec(4, 16), 16},
        {"8-bit, biClrUsed 0 means 256 entries", PaletteSpec(8, 256), 256},
        {"8-bit with 16 entries", sixteenColoursOfEight, 16},
        {"8-bit without file header", bare, 16},
        {"8-bit, biClrUsed 0, only 16 entries before the pixels", unusedEntriesLeftOut, 16},
        {"8-bit rows top-down", PaletteSpec(8, 256, 40, true), 256},
        {"8-bit, 108-byte header", PaletteSpec(8, 256, 108), 256},
        {"4-bit, 124-byte header, rows top-down", PaletteSpec(4, 16, 124, true), 16},
        {"8-bit, 12-byte header with 3-byte entries", PaletteSpec(8, 256, 12), 256},
        {"4-bit, biSizeImage 0", noSizeImage, 16},
        {"4-bit with more table entries than values", moreColoursThanValues, 16},
        {"the same without file header: pixels follow the whole table", bareMoreColours, 16},
        {"16-bit 5-5-5", DirectSpec(16, Rgb555), 0},
        {"16-bit 5-6-5 masks behind the header", WithMasks(DirectSpec(16, Rgb565), k565), 0},
        {"16-bit 5-6-5 masks in a 124-byte header", WithMasks(DirectSpec(16, Rgb565, 124), k565), 0},
        {"16-bit masks, 108-byte header, top-down", WithMasks(DirectSpec(16, Rgb565, 108, true), k565), 0},
        {"24-bit", DirectSpec(24, Bgr24), 0},
        {"24-bit top-down", DirectSpec(24, Bgr24, 40, true), 0},
        {"24-bit, 12-byte header", DirectSpec(24, Bgr24, 12), 0},
        {"24-bit with a 16-entry table", withSixteenColours, 0},
        {"24-bit with an absurd colour count", absurdColourCount, 0},
        {"32-bit", DirectSpec(32, Bgr24), 0},
        {"32-bit, red in the low byte", WithMasks(DirectSpec(32, RedLow32), kRedLow), 0},
        {"32-bit masks in a 108-byte header", WithMasks(DirectSpec(32, RedLow32, 108), kRedLow), 0},
    };
    const TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBmpImage picture;
        ASSERT_EQ(ReadBmp(picture, dir, MakeBmp(c.layout)), 1);
        EXPECT_EQ(picture.GetWidth(), kWidth);
        EXPECT_EQ(picture.GetHeight(), kHeight);
        EXPECT_EQ(picture.GetDepth(), c.layout.depth);
        // The same padding rule PackRows uses, so the stored rows keep the file's row length.
        EXPECT_EQ(picture.GetLineBytes(), (kWidth * c.layout.depth + 31) / 32 * 4);
        // Palette pictures are expected as colour type 3 and direct colour as 0.
        EXPECT_EQ(picture.GetColorType(), c.colours > 0 ? 3 : 0);
        if (c.colours > 0) {
            ASSERT_NE(picture.GetPalette(), nullptr);
            EXPECT_EQ(picture.GetPalette()->GetEntryCount(), c.colours);
        } else {
            EXPECT_EQ(picture.GetPalette(), nullptr);
        }
        // max with 1 keeps Palette from being called with 0 for direct-colour cases, where it goes
        // unused.
        const std::vector<Rgb> palette = Palette(std::max(c.colours, 1));
        for (int yTop = 0; yTop < kHeight; ++yTop) {
            for (int x = 0; x < kWidth; ++x) {
                const Rgb want = c.colours > 0 ? palette[static_cast<std::size_t>(IndexPicture(x, yTop, c.colours))]
                                               : DirectColour(x, yTop);
                std::uint8_t red = 1, green = 1, blue = 1;
                // GetRGB counts rows from the bottom, so the top row yTop = 0 is y = kHeight - 1.
                ASSERT_EQ(picture.GetRGB(x, kHeight - 1 - yTop, red, green, blue), 1);
                EXPECT_EQ(red, want.red) << x << "," << yTop;
                EXPECT_EQ(green, want.green) << x << "," << yTop;
                EXPECT_EQ(blue, want.blue) << x << "," << yTop;
            }
        }
    }
}

TEST(BmpImage, StoreHasTheFortyByteHeaderMasksTableAndRows)
{
    constexpr std::array<std::uint32_t, 3> k565 = {0xF800, 0x07E0, 0x001F};
    BmpLayout sixteenOfEight = PaletteSpec(8, 16);
    sixteenOfEight.clrUsed = 16;
    BmpLayout deepWithTable = DirectSpec(24, Bgr24);
    deepWithTable.table = Palette(16);
    deepWithTable.clrUsed = 16;
    struct Case {
        const char* name;
        BmpLayout layout;
        std::uint32_t compression, clrUsed;
        std::size_t bitsAt;
        bool indexTable;  // the table holds the palette indices 0, 1, ...
    };
    const std::vector<Case> cases = {
        {"8-bit with biClrUsed 0", PaletteSpec(8, 256), kDibRgb, 256, 40 + 1024, true},
        {"8-bit with 16 entries", sixteenOfEight, kDibRgb, 16, 40 + 64, true},
        {"12-byte header", PaletteSpec(4, 16, 12), kDibRgb, 16, 40 + 64, true},
        {"124-byte header, top-down", PaletteSpec(1, 2, 124, true), kDibRgb, 2, 40 + 8, true},
        {"masks from a 124-byte header", WithMasks(DirectSpec(16, Rgb565, 124), k565), kDibBitFields, 0, 52, false},
        {"masks behind a 40-byte header", WithMasks(DirectSpec(16, Rgb565), k565), kDibBitFields, 0, 52, false},
        {"24-bit keeps its 16 entries", deepWithTable, kDibRgb, 16, 40 + 64, false},
    };
    const TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBmpImage picture;
        ASSERT_EQ(ReadBmp(picture, dir, MakeBmp(c.layout)), 1);
        const std::vector<std::uint8_t>& store = picture.GetInfo();
        const BitmapInfoHeader header = ReadInfoHeader(store.data());
        // The store header is 40 bytes whether the file had 12, 40, 108 or 124, and its height is
        // positive even for the top-down case.
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biHeight, kHeight);
        EXPECT_EQ(header.biCompression, c.compression);
        EXPECT_EQ(header.biClrUsed, c.clrUsed);
        const std::size_t area = static_cast<std::size_t>(picture.GetLineBytes()) * kHeight;
        // biSizeImage is the padded area, whatever the file stated.
        EXPECT_EQ(header.biSizeImage, area);
        EXPECT_EQ(picture.GetBits() - store.data(), static_cast<std::ptrdiff_t>(c.bitsAt));
        EXPECT_EQ(store.size(), c.bitsAt + area);
        if (c.compression == kDibBitFields) {
            for (std::size_t m = 0; m < 3; ++m)
                EXPECT_EQ(Get32At(store, 40 + 4 * m), c.layout.masks[m]);
        }
        // For palette pictures the test reads 16-bit little-endian values 0, 1, 2 and so on at
        // 2-byte steps from the table's start.
        if (c.indexTable) {
            for (std::uint32_t i = 0; i < c.clrUsed; ++i)
                EXPECT_EQ(store[40 + 2 * i] | (store[41 + 2 * i] << 8), static_cast<int>(i));
        } else if (c.clrUsed > 0) {
            // A direct-colour picture keeps its file table, first entry in blue, green, red order.
            const Rgb first = c.layout.table[0];
            EXPECT_EQ(store[40], first.blue);
            EXPECT_EQ(store[42], first.red);
        }
    }
}

TEST(BmpImage, RunLengthDataIsDecoded)
{
    using Rows = std::vector<std::vector<int>>;  // bottom row first
    struct Case {
        const char* name;
        int depth, width, height;
        std::vector<std::uint8_t> data;
        Rows rows;
    };
    // In the first case, 3,5 is a run of three 5s, 1,6 one 6, 0,0 ends the line, 2,7 two 7s, 0,0
    // ends the line, 4,9 four 9s, and 0,1 ends the bitmap. In the delta case, 0,2,2,1 moves from x
    // = 1 two right and one row up, so the 6 lands at x = 3 of row 1. In the RLE4 cases, a run
    // alternates the byte's two nibbles, and 0,2,1,0 moves to x = 1 before A, B, A fill x = 1 to
    // 3.
    const std::vector<Case> cases = {
        {"RLE8 runs and line ends", 8, 4, 3, {3, 5, 1, 6, 0, 0, 2, 7, 0, 0, 4, 9, 0, 1},
         {{5, 5, 5, 6}, {7, 7, 0, 0}, {9, 9, 9, 9}}},
        {"RLE8 literal padded to an even count", 8, 4, 1, {0, 3, 1, 2, 3, 0, 1, 4, 0, 1}, {{1, 2, 3, 4}}},
        {"RLE8 delta", 8, 4, 2, {1, 5, 0, 2, 2, 1, 1, 6, 0, 1}, {{5, 0, 0, 0}, {0, 0, 0, 6}}},
        {"RLE8 early end of bitmap leaves 0", 8, 2, 2, {2, 3, 0, 1, 2, 4}, {{3, 3}, {0, 0}}},
        {"RLE8 run past the right edge is clipped", 8, 4, 2, {6, 5, 0, 0, 1, 1, 0, 1}, {{5, 5, 5, 5}, {1, 0, 0, 0}}},
        {"RLE8 data ending without end mark", 8, 4, 2, {2, 5}, {{5, 5, 0, 0}, {0, 0, 0, 0}}},
        {"RLE8 literal cut off by the end of the file", 8, 4, 1, {0, 4, 1, 2}, {{1, 2, 0, 0}}},
        {"RLE8 delta beyond the last row", 8, 2, 2, {0, 2, 0, 5, 1, 1}, {{0, 0}, {0, 0}}},
        {"RLE8 rows beyond the last one are ignored", 8, 1, 1, {1, 4, 0, 0, 1, 8, 0, 0, 1, 9}, {{4}}},
        {"RLE4 alternating run and odd literal", 4, 5, 2, {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1},
         {{1, 2, 1, 2, 1}, {3, 4, 5, 0, 0}}},
        {"RLE4 literal padded to an even byte count", 4, 5, 1, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1},
         {{1, 2, 3, 4, 5}}},
        {"RLE4 run starting at an odd position", 4, 5, 1, {0, 2, 1, 0, 3, 0xAB, 0, 1}, {{0, 10, 11, 10, 0}}},
    };
    const TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpLayout layout;
        layout.width = c.width;
        layout.height = c.height;
        layout.depth = c.depth;
        // Only 8 and 4 bits are used here, so anything else is RLE4.
        layout.compression = c.depth == 8 ? kDibRle8 : kDibRle4;
        layout.table = Palette(1 << c.depth);
        layout.pixels = c.data;
        CBmpImage picture;
        ASSERT_EQ(ReadBmp(picture, dir, MakeBmp(layout)), 1);
        // The store holds decoded pixels: uncompressed, with the size of their padded rows.
        EXPECT_EQ(ReadInfoHeader(picture.GetInfo().data()).biCompression, kDibRgb);
        EXPECT_EQ(ReadInfoHeader(picture.GetInfo().data()).biSizeImage,
                  static_cast<std::uint32_t>(picture.GetLineBytes() * c.height));
        Rows got(static_cast<std::size_t>(c.height));
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x)
                got[static_cast<std::size_t>(y)].push_back(picture.GetIndex(x, y));
        }
        EXPECT_EQ(got, c.rows);
    }

    // A delta escape skips any number of pixels in four bytes, so a short run-length file
    // may rightly fill a pixel far beyond what its size could hold uncompressed.
    constexpr int kFarRow = kWideRow + 7;
    // Each 0,2,0,n escape moves n rows up without moving sideways, at most 255 at a time, so 33 of
    // them reach kFarRow = 8199. Then 1,7 sets one pixel and 0,1 ends. That makes 136 pixel bytes
    // for a picture of 8200 rows of 8192 bytes, more than kMissingAllowance.
    std::vector<std::uint8_t> far;
    for (int skipped = 0; skipped < kFarRow; skipped += 255)
        far.insert(far.end(), {0, 2, 0, static_cast<std::uint8_t>(std::min(255, kFarRow - skipped))});
    far.insert(far.end(), {1, 7, 0, 1});
    BmpLayout layout;
    layout.width = kWideRow;
    layout.height = kFarRow + 1;
    layout.compression = kDibRle8;
    layout.table = Palette(256);
    layout.pixels = far;
    CBmpImage picture;
    ASSERT_EQ(ReadBmp(picture, dir, MakeBmp(layout)), 1);
    EXPECT_EQ(picture.GetIndex(0, kFarRow), 7);
    EXPECT_EQ(picture.GetIndex(1, kFarRow), 0);
}

TEST(BmpImage, ShortPixelDataLeavesTheMissingPixelsZero)
{
    const TempDir dir;
    const std::vector<Rgb> palette = Palette(4);
    // Indices 1..3, so a pixel read from the file is never 0.
    auto index = [](int x, int yTop) { return static_cast<std::uint8_t>(1 + (x + yTop) % 3); };
    struct Case { const char* name; bool topDown; };
    // Bottom-up bytes come from MakeBmp8, and top-down bytes from a layout with height -4.
    for (const Case c : {Case{"bottom-up", false}, Case{"top-down", true}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = MakeBmp8(4, 4, palette, index);
        if (c.topDown) {
            BmpLayout layout = PaletteSpec(8, 4);
            layout.width = 4;
            layout.height = -4;
            layout.clrUsed = 4;
            layout.pixels = PackRows(8, 4, 4, true, [&](int x, int y) { return index(x, y); });
            bytes = MakeBmp(layout);
        }
        // One and a half of the four rows the file stores first.
        bytes.resize(bytes.size() - 4 * 4 + 6);
        CBmpImage picture;
        ASSERT_EQ(ReadBmp(picture, dir, bytes), 1);
        for (int i = 0; i < 4; ++i) {
            // Bottom-up storage holds yTop 3 first; top-down holds yTop 0 first.
            const int yTop = c.topDown ? i : 3 - i;  // the i-th row the file stores
            for (int x = 0; x < 4; ++x) {
                const bool present = i == 0 || (i == 1 && x < 2);
                EXPECT_EQ(picture.GetIndex(x, 3 - yTop), present ? index(x, yTop) : 0) << "file row " << i << " x " << x;
            }
        }
    }

    {
        SCOPED_TRACE("file ends inside the colour table");
        std::vector<std::uint8_t> bytes = MakeBmp8(4, 4, palette, index);
        // Keeps the file header, information header, two whole table entries and two bytes of a
        // third, so entry 1 is intact, entry 3 reads as zeros, and no pixel data remains.
        bytes.resize(14 + 40 + 4 * 2 + 2);
        CBmpImage picture;
        ASSERT_EQ(ReadBmp(picture, dir, bytes), 1);
        ASSERT_EQ(picture.GetWidth(), 4);
        ASSERT_NE(picture.GetPalette(), nullptr);
        PaletteEntry entry;
        ASSERT_EQ(picture.GetPalette()->GetEntry(1, entry), 1);
        EXPECT_EQ(entry, (PaletteEntry{palette[1].red, palette[1].green, palette[1].blue}));
        ASSERT_EQ(picture.GetPalette()->GetEntry(3, entry), 1);
        EXPECT_EQ(entry, (PaletteEntry{}));
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(picture.GetIndex(x, y), 0);
        }
    }

    // A header that claims far more pixels than the file has, but within the limits,
    // still gives a picture of that size.
    BmpLayout claim = PaletteSpec(8, 2);
    // 1000 x 1000 at 8 bits with three pixel bytes of index 1, which fill x = 0 to 2 of the bottom
    // row. Fewer than 10^6 bytes are missing, well under the allowance.
    claim.width = 1000;
    claim.height = 1000;
    claim.pixels = {1, 1, 1};
    claim.sizeImage = 1000 * 1000;
    CBmpImage picture;
    ASSERT_EQ(ReadBmp(picture, dir, MakeBmp(claim)), 1);
    EXPECT_EQ(picture.GetWidth(), 1000);
    EXPECT_EQ(picture.GetIndex(2, 0), 1);
    EXPECT_EQ(picture.GetIndex(3, 0), 0);
    EXPECT_EQ(picture.GetIndex(999, 999), 0);

    // Two rows present and exactly the allowance missing: still a picture.
    static_assert(kMissingAllowance == std::size_t{kWideRow} * kWideRow);
    CBmpImage wide;
    // Two rows of kWideRow bytes are present, so the missing bytes are kWideRow * kWideRow,
    // exactly the allowance. The present bytes fill the bottom two rows with index 1.
    ASSERT_EQ(ReadBmp(wide, dir, ClaimingBmp(kWideRow, kWideRow + 2, 8, kDibRgb, 2 * kWideRow)), 1);
    EXPECT_EQ(wide.GetHeight(), kWideRow + 2);
    EXPECT_EQ(wide.GetIndex(kWideRow - 1, 1), 1);
    EXPECT_EQ(wide.GetIndex(0, 2), 0);
}

TEST(BmpImage, DamagedFilesFailAndLeaveThePictureEmpty)
{
    const std::vector<std::uint8_t> good = MakeBmp(PaletteSpec(8, 4));
    // Offset of the information header. Width is at +4, height at +8, bit count at +14 and
    // compression at +16.
    const std::size_t info = 14;
    auto with32 = [&](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> out = good;
        Put32At(out, at, value);
        return out;
    };
    auto with16 = [&](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> out = good;
        Put16At(out, at, value);
        return out;
    };
    auto cut = [&](std::size_t size) { return std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)); };
    // 2^28 pixels are allowed, but not at 4 bytes each.
    std::vector<std::uint8_t> hugeArea = with16(info + 14, 32);
    // 2^14 x 2^14 at 32 bits: 2^28 pixels of 4 bytes, 1 GiB.
    Put32At(hugeArea, info + 4, 1u << 14);
    Put32At(hugeArea, info + 8, 1u << 14);
    std::vector<std::uint8_t> tooManyPixels = with16(info + 14, 1);
    // 2^20 x 2^9 = 2^29 pixels, twice the 2^28 above, though only 64 MiB at 1 bit.
    Put32At(tooManyPixels, info + 4, 1u << 20);
    Put32At(tooManyPixels, info + 8, 1u << 9);
    struct Case { const char* name; std::vector<std::uint8_t> bytes; };
    // 0x80000000 is the most negative 32-bit height, whose magnitude no positive int32 holds. The
    // claiming cases lack far more than the allowance: 16000 rows of 48000 bytes, or 8000 rows of
    // 32000 bytes. The last one lacks exactly one byte more than the allowance.
    const std::vector<Case> cases = {
        {"shorter than a file header", cut(13)},
        {"information header cut short", cut(info + 30)},
        {"unknown header size", with32(info, 20)},
        {"absurd header size", with32(info, 1u << 30)},
        {"width 0", with32(info + 4, 0)},
        {"negative width", with32(info + 4, 0xFFFFFFFF)},
        {"height 0", with32(info + 8, 0)},
        {"smallest height", with32(info + 8, 0x80000000u)},
        {"depth 0", with16(info + 14, 0)},
        {"depth 3", with16(info + 14, 3)},
        {"depth 64", with16(info + 14, 64)},
        {"embedded JPEG data", with32(info + 16, 4)},
        {"embedded PNG data", with32(info + 16, 5)},
        {"unknown compression", with32(info + 16, 77)},
        {"RLE4 on an 8-bit picture", with32(info + 16, kDibRle4)},
        {"bit masks on an 8-bit picture", with32(info + 16, kDibBitFields)},
        {"pixel area above the store limit", hugeArea},
        {"more pixels than the limit at 1 bit", tooManyPixels},
        // Inside the limits, but the file holds far fewer pixel bytes than it claims.
        {"a few bytes claiming 16000 x 16000 at 24 bits", ClaimingBmp(16000, 16000, 24, kDibRgb, 16)},
        {"a few bytes claiming 16000 x 16000 top-down", ClaimingBmp(16000, -16000, 24, kDibRgb, 16)},
        {"a few bytes claiming 8000 x 8000 with bit masks", ClaimingBmp(8000, 8000, 32, kDibBitFields, 16)},
        {"one byte more missing than allowed", ClaimingBmp(kWideRow, kWideRow + 2, 8, kDibRgb, 2 * kWideRow - 1)},
    };
    const TempDir dir;
    const std::vector<std::uint8_t> previous = MakeBmp24(2, 2, [](int, int) { return Rgb{1, 2, 3}; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBmpImage picture;
        // A good file is read first, so each failing read must also clear what the earlier one
        // left.
        ASSERT_EQ(ReadBmp(picture, dir, MakeBmp(PaletteSpec(8, 4))), 1);
        EXPECT_EQ(ReadBmp(picture, dir, c.bytes), 0);
        EXPECT_EQ(picture.GetWidth(), 0);
        EXPECT_EQ(picture.GetHeight(), 0);
        EXPECT_EQ(picture.GetDepth(), 0);
        EXPECT_EQ(picture.GetColorType(), 0);
        EXPECT_EQ(picture.HasStore(), 0);
        EXPECT_EQ(picture.GetPalette(), nullptr);
    }
    CBmpImage missing;
    EXPECT_EQ(ReadFile(missing, dir.Path("missing.bmp")), 0);
}

TEST(BmpImage, ASecondReadKeepsNothingOfTheFirst)
{
    const TempDir dir;
    WriteBytes(dir.Path("a.bmp"), MakeBmp(PaletteSpec(8, 256)));
    WriteBytes(dir.Path("b.bmp"), MakeBmp24(3, 2, [](int x, int y) { return Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9}; }));
    // The same reader read twice, then a file that is not there.
    CBmpImage reader;
    // Palette file first, then a 24-bit one, so the second read must drop the palette and colour
    // type.
    ASSERT_EQ(ReadFile(reader, dir.Path("a.bmp")), 1);
    ASSERT_EQ(reader.GetColorType(), 3);
    ASSERT_EQ(ReadFile(reader, dir.Path("b.bmp")), 1);
    EXPECT_EQ(reader.GetColorType(), 0);
    EXPECT_EQ(reader.GetPalette(), nullptr);
    EXPECT_EQ(reader.GetDepth(), 24);
    std::uint8_t red = 0, green = 0, blue = 0;
    // GetRGB counts from the bottom, so y 0 of two rows is the one whose green the case expects as
    // 1.
    ASSERT_EQ(reader.GetRGB(2, 0, red, green, blue), 1);
    EXPECT_EQ(red, 2);
    EXPECT_EQ(green, 1);
    EXPECT_EQ(blue, 9);
    EXPECT_EQ(ReadFile(reader, dir.Path("missing.bmp")), 0);
    EXPECT_EQ(reader.GetWidth(), 0);
    EXPECT_EQ(reader.HasStore(), 0);

    // The same handle loaded twice, then a file that is not there.
    CImageObject picture;
    // Repeats the same sequence through LoadPicture and a CImageObject, where failure reports
    // kFailed.
    ASSERT_EQ(LoadPicture(dir.Path("a.bmp"), -1, picture), ReadResult::kRead);
    ASSERT_EQ(picture.GetColorType(), 3);
    ASSERT_EQ(LoadPicture(dir.Path("b.bmp"), -1, picture), ReadResult::kRead);
    EXPECT_EQ(picture.GetColorType(), 0);
    EXPECT_EQ(picture.GetPalette(), nullptr);
    EXPECT_EQ(picture.GetDepth(), 24);
    ASSERT_EQ(picture.GetRGB(2, 0, red, green, blue), 1);
    EXPECT_EQ(red, 2);
    EXPECT_EQ(green, 1);
    EXPECT_EQ(blue, 9);
    EXPECT_EQ(LoadPicture(dir.Path("missing.bmp"), -1, picture), ReadResult::kFailed);
    EXPECT_EQ(picture.GetWidth(), 0);
    EXPECT_EQ(picture.IsValid(), 0);
}

TEST(BmpImage, CoreHeaderSizesAreUnsigned)
{
    const TempDir dir;
    BmpLayout layout;
    layout.headerSize = 12;
    // The width needs all 16 bits, so a signed reading would make it negative.
    layout.width = 65535;
    layout.height = 1;
    layout.depth = 1;
    layout.table = {{0, 0, 0}, {255, 255, 255}};
    // 65535 pixels at 1 bit make rows of (65535 + 31) / 32 * 4 = 8192 bytes. Only the last pixel
    // is 1, so the check at 65534 fails if width is misread.
    layout.pixels = PackRows(1, 65535, 1, false, [](int x, int) { return static_cast<std::uint32_t>(x == 65534); });
    CBmpImage picture;
    ASSERT_EQ(ReadBmp(picture, dir, MakeBmp(layout)), 1);
    EXPECT_EQ(picture.GetWidth(), 65535);
    EXPECT_EQ(picture.GetIndex(65534, 0), 1);
    EXPECT_EQ(picture.GetIndex(65533, 0), 0);
}

TEST(DibFile, PaletteFromDibReadsTheTableItHas)
{
    // A 40-byte header followed by exactly three 4-byte entries, 52 bytes in all.
    std::vector<std::uint8_t> store(40 + 4 * 3);
    BitmapInfoHeader header;
    header.biSize = 40;
    header.biBitCount = 2;
    header.biClrUsed = 3;
    WriteInfoHeader(store.data(), header);
    store[40 + 4 * 2] = 7;     // blue of entry 2
    store[40 + 4 * 2 + 2] = 9; // red of entry 2
    const std::unique_ptr<CPalette> palette = PaletteFromDib(store);
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->GetEntryCount(), 3);
    PaletteEntry entry;
    ASSERT_EQ(palette->GetEntry(2, entry), 1);
    // Stored as blue, green, red, so entry 2 comes back as red 9, green 0, blue 7.
    EXPECT_EQ(entry, (PaletteEntry{9, 0, 7}));

    // 2 bits with biClrUsed 0 means 4 entries, needing 56 bytes where the store has 52.
    header.biClrUsed = 0;  // 2 bits: four entries, one more than the store holds
    WriteInfoHeader(store.data(), header);
    EXPECT_EQ(PaletteFromDib(store), nullptr);
    // At 16 bits PaletteFromDib gives no palette even though biClrUsed says 3.
    header.biBitCount = 16;
    header.biClrUsed = 3;
    WriteInfoHeader(store.data(), header);
    EXPECT_EQ(PaletteFromDib(store), nullptr);
    // 39 bytes cannot hold the 40-byte header.
    EXPECT_EQ(PaletteFromDib(std::vector<std::uint8_t>(39)), nullptr);
}

}  // namespace

// The header alone gives the sides the reader makes its picture with: a top-down file's
// height as positive as the picture's, whatever header the file has.
TEST(BmpImage, HeaderTellsTheSidesOfThePictureRead)
{
    const TempDir dir;
    struct Case { const char* name; BmpLayout layout; };
    const std::vector<Case> cases = {
        {"bottom-up", PaletteSpec(8, 256)},
        {"top-down", PaletteSpec(8, 256, 40, true)},
        {"core header, whose sides are unsigned and so never top-down", PaletteSpec(4, 16, 12)},
        {"top-down 24 bits, 124-byte header", DirectSpec(24, Bgr24, 124, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path("picture.bmp");
        WriteBytes(path, MakeBmp(c.layout));
        PictureInfo header;
        // The header-only reader must agree with a full read of the same file, orientation 1
        // included.
        ASSERT_EQ(ReadFileHeader(ReadBmpHeader, path, header), 1);
        EXPECT_EQ(header.width, kWidth);
        EXPECT_EQ(header.height, kHeight);
        EXPECT_EQ(header.orientation, 1);
        CBmpImage picture;
        ASSERT_EQ(ReadFile(picture, path), 1);
        EXPECT_EQ(picture.GetWidth(), header.width);
        EXPECT_EQ(picture.GetHeight(), header.height);
    }
    PictureInfo header;
    // Starts with the signature but is far too short for any information header.
    WriteBytes(dir.Path("text.bmp"), {'B', 'M', 'X', ' ', 'r', 'i', 'd', 'e', 'r'});
    EXPECT_EQ(ReadFileHeader(ReadBmpHeader, dir.Path("text.bmp"), header), 0);
    EXPECT_EQ(ReadFileHeader(ReadBmpHeader, dir.Path("missing.bmp"), header), 0);
}
