/*
 * Tests the packed picture store kept by CImageImpl: Create lays out a 40-byte header, a colour
 * table and zeroed rows, whose sizes DibStoreBytes and DibLineBytes check before any memory is
 * taken. Pixels are read and written by value (GetIndex, SetIndex) or by colour (GetRGB, SetRGB),
 * and how a colour maps to bytes depends on depth, colour type and palette. Palette calls replace
 * the colour table or attach a CPalette. CTestImage reaches the reader-side AdoptStore and
 * BeginRead, and MakeStore with Put32 builds hand-made stores, well formed or damaged, for
 * AdoptStore to take or refuse. recordedMessages is global state, filled only while one test has
 * RecordMessage installed as the message hook.
 */
#include "image/image_impl.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "image/dib.h"
#include "image/message_hook.h"
#include "image/picture_reader.h"

namespace {

// A reader's view of the model: the protected operations the format readers use.
class CTestImage : public CPictureReader {
public:
    using CImageImpl::AdoptStore;
    using CPictureReader::BeginRead;
    // Exposes the load size that SetLoadSize records, so a test can check that BeginRead keeps it.
    int LoadWidth() const { return loadMinWidth; }
    int LoadHeight() const { return loadMinHeight; }
    // Gives the y-th row in storage order. The offset is computed in ptrdiff_t so a large row size
    // times y does not overflow int. GetIndex(x, 1) reads what Row(1) holds, so y addresses rows
    // in the same order.
    std::uint8_t* Row(int y) { return GetBits() + static_cast<std::ptrdiff_t>(y) * GetLineBytes(); }
};

// Decodes the header from the first bytes of the store, which are where Create and AdoptStore keep
// it.
BitmapInfoHeader HeaderOf(const CImageImpl& image)
{
    return ReadInfoHeader(image.GetInfo().data());
}

// The colour of table entry i of a store, as (red, green, blue).
PaletteEntry TableEntry(const CImageImpl& image, int i)
{
    // Table entries are four bytes each, stored blue, green, red, reserved; the entry is returned
    // reordered as red, green, blue.
    const std::uint8_t* entry = image.GetInfo().data() + kDibHeaderBytes + 4 * i;
    return PaletteEntry{entry[2], entry[1], entry[0]};
}

// Writes least significant byte first, the order in which the header fields and bit masks are read
// back.
void Put32(std::vector<std::uint8_t>& store, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        store[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A store as a reader would build it: header, optional masks, `colours` table entries,
// rows of `lineBytes` (all 0), and `extra` more bytes (negative: that many fewer).
std::vector<std::uint8_t> MakeStore(int width, int height, int depth, int colours,
                                    std::uint32_t compression = 0, int extra = 0)
{
    // Rows are padded to whole 32-bit words. For example, 33 pixels at depth 1 are 33 bits, and
    // (33 + 31) / 32 * 4 gives 8 bytes.
    const int lineBytes = (depth * width + 31) / 32 * 4;
    // Compression 3 puts three 32-bit masks straight after the header and before the table.
    const int masks = compression == 3 ? 12 : 0;
    // A negative extra shortens the store, so the rows no longer fit and AdoptStore has a short
    // store to refuse.
    std::vector<std::uint8_t> store(
        static_cast<std::size_t>(kDibHeaderBytes + masks + 4 * colours + lineBytes * height + extra));
    BitmapInfoHeader header;
    header.biSize = kDibHeaderBytes;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<std::uint16_t>(depth);
    header.biCompression = compression;
    header.biSizeImage = static_cast<std::uint32_t>(lineBytes * height);
    header.biClrUsed = static_cast<std::uint32_t>(colours);
    WriteInfoHeader(store.data(), header);
    return store;
}

// Only the message-hook test clears and reads this. It must install RecordMessage first and put
// the previous hook back afterwards.
std::vector<std::string> recordedMessages;
void RecordMessage(const std::string& text)
{
    recordedMessages.push_back(text);
}

}  // namespace

// When colorType is -1, Create picks one from the depth: 0 up to depth 8, and 2 for depths 16 and
// 24. A given type such as 4, 3 or 0 is kept as it is. The header counts 1 << depth table entries
// up to depth 8 and none above.
TEST(PackedStore, CreateLaysOutHeaderTableAndRows)
{
    struct Case {
        int width, height, depth, colorType;
        int lineBytes, expectedColorType, colours;
    };
    // Columns are width, height, depth, requested type, expected row bytes, expected type and
    // table entries. For example, 33 x 2 at depth 1 gives 8 bytes a row and 2 entries, and 0 x 0
    // still gets a 256-entry table.
    const Case cases[] = {
        {33, 2, 1, -1, 8, 0, 2},
        {10, 5, 24, -1, 32, 2, 0},
        {7, 3, 8, 4, 8, 4, 256},
        {5, 4, 4, 3, 4, 3, 16},
        {17, 1, 2, -1, 8, 0, 4},
        {3, 2, 16, -1, 8, 2, 0},
        {3, 2, 32, 0, 12, 0, 0},
        {0, 0, 8, -1, 0, 0, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth);
        CImageImpl image;
        image.Create(c.width, c.height, c.depth, c.colorType);
        ASSERT_EQ(image.HasStore(), 1);
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetHeight(), c.height);
        EXPECT_EQ(image.GetDepth(), c.depth);
        EXPECT_EQ(image.GetColorType(), c.expectedColorType);
        EXPECT_EQ(image.GetLineBytes(), c.lineBytes);
        // Create attaches no CPalette even when it is asked for type 3; the colour table in the
        // store is separate from the palette.
        EXPECT_EQ(image.GetPalette(), nullptr);

        const BitmapInfoHeader header = HeaderOf(image);
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biWidth, c.width);
        EXPECT_EQ(header.biHeight, c.height);
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, c.depth);
        EXPECT_EQ(header.biCompression, 0u);
        EXPECT_EQ(header.biSizeImage, static_cast<std::uint32_t>(c.lineBytes * c.height));
        EXPECT_EQ(header.biClrUsed, static_cast<std::uint32_t>(c.colours));

        // The store's size is the rows plus kDibReservedBytes at every depth, while the rows begin
        // after the header and the counted table. A picture with no table therefore has rows at
        // offset 40.
        const std::size_t rows = static_cast<std::size_t>(c.lineBytes * c.height);
        EXPECT_EQ(image.GetInfo().size(), rows + kDibReservedBytes);
        EXPECT_EQ(image.GetBits(), image.GetInfo().data() + kDibHeaderBytes + 4 * c.colours);
        const std::vector<std::uint8_t> zeros(rows, 0);
        EXPECT_EQ(std::vector<std::uint8_t>(image.GetBits(), image.GetBits() + rows), zeros);
    }
}

// The sixteen standard colours fill the 8-bit table as sixteen repeated blocks. The 4-bit table
// holds them once, while the 1-bit and 2-bit tables are all black.
TEST(PackedStore, ColourTableHoldsTheStandardColoursInBlocksOfSixteen)
{
    const std::vector<PaletteEntry> standard = {
        {0, 0, 0},     {128, 0, 0},     {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
        {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
        {0, 0, 255},   {255, 0, 255},   {0, 255, 255}, {255, 255, 255},
    };
    CImageImpl eight;
    eight.Create(2, 2, 8, 4);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(TableEntry(eight, i), standard[static_cast<std::size_t>(i % 16)]) << "entry " << i;
    // The reserved byte of each entry stays 0.
    EXPECT_EQ(eight.GetInfo()[kDibHeaderBytes + 4 * 15 + 3], 0);

    CImageImpl four;
    four.Create(2, 2, 4, -1);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(TableEntry(four, i), standard[static_cast<std::size_t>(i)]) << "entry " << i;

    for (const int depth : {1, 2}) {
        CImageImpl small;
        small.Create(2, 2, depth, -1);
        for (int i = 0; i < (1 << depth); ++i)
            EXPECT_EQ(TableEntry(small, i), (PaletteEntry{0, 0, 0})) << "depth " << depth;
    }
}

// DibStoreBytes answers -1 for any size it refuses. A valid size is the rows plus 1064 bytes, that
// is the 40-byte header and room for 1024 bytes of table, even at 24 bits with no table.
TEST(PackedStore, SizesAreCheckedIn64BitsAgainstTheLimits)
{
    struct Case { const char* name; int depth, width, height; std::int64_t bytes; };
    // Worked sizes: 10000 pixels at 24 bits are 30000 bytes a row. 33 pixels at 1 bit pad to 8
    // bytes, so 3 rows take 24 bytes. 16384 squared at 32 bits is 1 GiB of rows, refused by the
    // store limit. 65536 squared wraps to 0 in 32 bits, so the product must be formed wider.
    const Case cases[] = {
        {"100 megapixels at 24 bits", 24, 10000, 10000, std::int64_t{30000} * 10000 + 1064},
        {"empty picture keeps header and table room", 8, 0, 0, 1064},
        {"rows padded to 4 bytes", 1, 33, 3, 8 * 3 + 1064},
        {"negative width", 8, -1, 5, -1},
        {"negative height", 8, 5, -1, -1},
        {"depth 0", 0, 5, 5, -1},
        {"depth above 32", 33, 5, 5, -1},
        {"row size beyond 32 bits", 32, INT_MAX, 1, -1},
        {"pixel count above the limit", 1, 20000, 20000, -1},
        {"width x height overflows 32 bits", 1, 65536, 65536, -1},
        {"store above the limit", 32, 16384, 16384, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DibStoreBytes(c.depth, c.width, c.height), c.bytes);
    }
    // 3 pixels at 4 bits are 12 bits, which round up to one 4-byte word.
    EXPECT_EQ(DibLineBytes(24, 10000), 30000);
    EXPECT_EQ(DibLineBytes(4, 3), 4);
    EXPECT_EQ(DibLineBytes(8, -1), -1);
}

// 4000 pixels at 3 bytes make 12000 bytes a row, and the last pixel's bytes end at offset
// 35999999. The offset must be computed in 64 bits or in size_t to get there.
TEST(PackedStore, LargePictureIsAddressedToItsLastByte)
{
    // 36 MB: large enough that a 32-bit offset product would be caught out by a sanitizer.
    CImageImpl image;
    image.Create(4000, 3000, 24, -1);
    ASSERT_EQ(image.HasStore(), 1);
    EXPECT_EQ(image.GetInfo().size(), std::size_t{12000} * 3000 + kDibReservedBytes);
    // Row 2999 is the last stored row. Pixels are blue, green, red, so the red written here is the
    // store's final byte.
    EXPECT_EQ(image.SetRGB(3999, 2999, 1, 2, 3), 1);
    // The last byte of the last row is the red of the last pixel.
    EXPECT_EQ(image.GetBits()[std::size_t{12000} * 3000 - 1], 1);
    std::uint8_t r = 0, g = 0, b = 0;
    ASSERT_EQ(image.GetRGB(3999, 2999, r, g, b), 1);
    EXPECT_EQ((PaletteEntry{r, g, b}), (PaletteEntry{1, 2, 3}));
}

// Each case starts from a picture that has a store and a palette, so the test shows that a refused
// Create takes both away.
TEST(PackedStore, RefusedCreateLeavesAPictureThatTouchesNoMemory)
{
    struct Case { const char* name; int width, height, depth; };
    const Case cases[] = {
        {"negative width", -4, 4, 8},
        {"above the pixel limit", 30000, 30000, 8},
        {"unknown depth", 4, 4, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageImpl image;
        image.Create(8, 8, 8, -1);
        image.SetGrayPalette(4);
        image.Create(c.width, c.height, c.depth, -1);
        EXPECT_EQ(image.HasStore(), 0);
        EXPECT_EQ(image.GetBits(), nullptr);
        EXPECT_EQ(image.GetPalette(), nullptr);
        // Only the row size survives: 8 pixels at 8 bits are 8 bytes.
        EXPECT_EQ(image.GetLineBytes(), 8) << "the row size of the last store stays";
        EXPECT_EQ(image.GetIndex(0, 0), -1);
        EXPECT_EQ(image.SetIndex(0, 0, 1), 0);
        std::uint8_t r = 7, g = 7, b = 7;
        EXPECT_EQ(image.GetRGB(0, 0, r, g, b), 0);
        // A refused GetRGB leaves its outputs as they were, 7 + 7 + 7.
        EXPECT_EQ(r + g + b, 21);
        EXPECT_EQ(image.SetRGB(0, 0, 1, 2, 3), 0);
        EXPECT_EQ(image.SetPaletteTriples(0, nullptr), 0);
    }
}

// Pixels are packed from the most significant bits of each byte. For example, at depth 2 pixel 11
// is the fourth pair of byte 2, and 0xC3 = 11 00 00 11 gives 3 there.
TEST(PixelAccess, GetIndexReadsPixelsFromTheHighBitsOfEachByte)
{
    // Row bytes 0xB4 0x5A 0xC3 0x0F = 1011 0100, 0101 1010, 1100 0011, 0000 1111.
    struct Case { int depth, x, expected; };
    const Case cases[] = {
        {1, 0, 1}, {1, 1, 0}, {1, 7, 0}, {1, 8, 0}, {1, 9, 1}, {1, 15, 0}, {1, 16, 1},
        {2, 0, 2}, {2, 1, 3}, {2, 3, 0}, {2, 4, 1}, {2, 7, 2}, {2, 11, 3},
        {4, 0, 0xB}, {4, 1, 0x4}, {4, 2, 0x5}, {4, 3, 0xA}, {4, 7, 0xF},
        {8, 0, 0xB4}, {8, 3, 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " x " << c.x);
        CTestImage image;
        // A width of 32 / depth makes every row exactly the four pattern bytes long.
        image.Create(32 / c.depth, 2, c.depth, -1);
        const std::uint8_t pattern[] = {0xB4, 0x5A, 0xC3, 0x0F};
        std::copy(pattern, pattern + 4, image.Row(1));
        EXPECT_EQ(image.GetIndex(c.x, 1), c.expected);
        EXPECT_EQ(image.GetIndex(c.x, 0), 0) << "row 0 is a different row";
    }
}

// SetIndex keeps only the low depth bits of the value and rewrites just that pixel's bit field.
// For example, at depth 4, 0x1A becomes 0xA in the high nibble of 0xFF, giving 0xAF.
TEST(PixelAccess, SetIndexChangesOnlyThePixelsBitsAndKeepsTheValuesLowBits)
{
    struct Case { int depth, x, value; int byte; std::uint8_t before, after; };
    // Columns are depth, x, value, the byte the pixel lies in, and that byte before and after.
    // Every other byte of the row must keep its before value.
    const Case cases[] = {
        {1, 0, 0, 0, 0xFF, 0x7F},
        {1, 9, 1, 1, 0x00, 0x40},
        {1, 7, 2, 0, 0xFF, 0xFE},  // 2 has low bit 0
        {2, 1, 5, 0, 0x00, 0x10},  // 5 & 3 = 1
        {2, 1, 5, 0, 0xFF, 0xDF},
        {2, 3, 2, 0, 0x00, 0x02},
        {4, 0, 0x1A, 0, 0xFF, 0xAF},
        {4, 1, 0x13, 0, 0xFF, 0xF3},
        {4, 5, 0x0C, 2, 0x00, 0x0C},
        {8, 2, 0x1FE, 2, 0x00, 0xFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " x " << c.x << " value " << c.value);
        CTestImage image;
        image.Create(64 / c.depth, 1, c.depth, -1);
        std::fill(image.Row(0), image.Row(0) + image.GetLineBytes(), c.before);
        EXPECT_EQ(image.SetIndex(c.x, 0, c.value), 1);
        for (int i = 0; i < image.GetLineBytes(); ++i)
            EXPECT_EQ(image.Row(0)[i], i == c.byte ? c.after : c.before) << "byte " << i;
        EXPECT_EQ(image.GetIndex(c.x, 0), c.value & ((1 << c.depth) - 1));
    }
}

// Create accepts depths 3 and 5 and gives them a store, but they have no pixel values, just as 16,
// 24 and 32 have none.
TEST(PixelAccess, DepthsWithoutPixelValuesAnswerNone)
{
    for (const int depth : {3, 5, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        CImageImpl image;
        image.Create(4, 4, depth, -1);
        ASSERT_EQ(image.HasStore(), 1);
        EXPECT_EQ(image.GetIndex(1, 1), -1);
        EXPECT_EQ(image.SetIndex(1, 1, 1), 0);
    }
}

// The whole store is compared before and after, so a write outside the bounds is caught even if it
// lands in the header or the table. INT_MIN and INT_MAX test the bounds check for overflow.
TEST(PixelAccess, PositionsOutsideThePictureChangeNothing)
{
    struct Place { int x, y; };
    const Place places[] = {{5, 0}, {-1, 0}, {0, 3}, {0, -1}, {INT_MIN, INT_MAX}};
    for (const int depth : {1, 8, 24}) {
        CImageImpl image;
        image.Create(5, 3, depth, -1);
        if (depth == 8)
            image.SetGrayPalette(256);
        const std::vector<std::uint8_t> before = image.GetInfo();
        for (const Place& p : places) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " at " << p.x << "," << p.y);
            EXPECT_EQ(image.InBounds(p.x, p.y), 0);
            EXPECT_EQ(image.GetIndex(p.x, p.y), -1);
            EXPECT_EQ(image.SetIndex(p.x, p.y, 1), 0);
            std::uint8_t r = 7, g = 8, b = 9;
            EXPECT_EQ(image.GetRGB(p.x, p.y, r, g, b), 0);
            EXPECT_EQ((PaletteEntry{r, g, b}), (PaletteEntry{7, 8, 9}));
            EXPECT_EQ(image.SetRGB(p.x, p.y, 255, 255, 255), 0);
        }
        EXPECT_EQ(image.GetInfo(), before);
        EXPECT_EQ(image.InBounds(4, 2), 1);
    }
}

// Both depths store blue, green, red in the first three bytes of a pixel. At 32 bits the fourth
// byte is neither read nor written.
TEST(DirectColour, ThreeBytePixelsAreBlueGreenRed)
{
    for (const int depth : {24, 32}) {
        SCOPED_TRACE(depth);
        CTestImage image;
        image.Create(3, 2, depth, -1);
        // Depth / 8 is the pixel's size in bytes, which is also where pixel 1 starts.
        const int at = depth / 8;  // pixel 1
        std::uint8_t* p = image.Row(1) + at;
        p[0] = 10, p[1] = 20, p[2] = 30;
        if (depth == 32)
            p[3] = 0xEE;
        std::uint8_t r = 0, g = 0, b = 0;
        ASSERT_EQ(image.GetRGB(1, 1, r, g, b), 1);
        EXPECT_EQ((PaletteEntry{r, g, b}), (PaletteEntry{30, 20, 10}));

        ASSERT_EQ(image.SetRGB(2, 0, 30, 20, 10), 1);
        const std::uint8_t* q = image.Row(0) + 2 * at;
        EXPECT_EQ((std::vector<std::uint8_t>{q[0], q[1], q[2]}), (std::vector<std::uint8_t>{10, 20, 30}));
        if (depth == 32) {
            ASSERT_EQ(image.SetRGB(1, 1, 1, 2, 3), 1);
            EXPECT_EQ(p[3], 0xEE) << "the fourth byte is not colour";
        }
    }
}

// The level is spread over the full 0 to 255 range: level * 255 / (2^depth - 1). Depth 2, level 1
// gives 85, and depth 4, level 1 gives 17. Type 4 at depth 8 reads as gray too.
TEST(GrayPictures, GetRGBSpreadsTheLevelOverAllThreeComponents)
{
    struct Case { int depth, colorType, level, gray; };
    const Case cases[] = {
        {1, 0, 0, 0}, {1, 0, 1, 255},
        {2, 0, 1, 85}, {2, 0, 3, 255},
        {4, 0, 1, 17}, {4, 0, 15, 255},
        {8, 0, 77, 77}, {8, 4, 200, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " level " << c.level);
        CImageImpl image;
        image.Create(9, 2, c.depth, c.colorType);
        ASSERT_EQ(image.SetIndex(8, 1, c.level), 1);
        std::uint8_t r = 1, g = 2, b = 3;
        ASSERT_EQ(image.GetRGB(8, 1, r, g, b), 1);
        EXPECT_EQ((PaletteEntry{r, g, b}), (PaletteEntry{static_cast<std::uint8_t>(c.gray),
                                                         static_cast<std::uint8_t>(c.gray),
                                                         static_cast<std::uint8_t>(c.gray)}));
    }
}

// SetRGB weights the colour 3 : 6 : 1 and stores the nearest level. For example, at depth 2 the
// gray 42 is 0.49 of a step of 85 and becomes 0, while 43 becomes 1. Pure blue, 25.5, comes out as
// 26, so the weighted sum is rounded, not truncated.
TEST(GrayPictures, SetRGBStoresTheNearestLevelOfTheColoursGray)
{
    struct Case { int depth; std::uint8_t r, g, b; int level; };
    const Case cases[] = {
        {1, 127, 127, 127, 0}, {1, 128, 128, 128, 1}, {1, 255, 0, 0, 0}, {1, 0, 255, 0, 1},
        {2, 42, 42, 42, 0}, {2, 43, 43, 43, 1}, {2, 170, 170, 170, 2}, {2, 255, 255, 255, 3},
        {4, 8, 8, 8, 0}, {4, 9, 9, 9, 1}, {4, 136, 136, 136, 8}, {4, 250, 250, 250, 15},
        // (3 x 100 + 6 x 200 + 50) / 10 = 155
        {8, 100, 200, 50, 155}, {8, 0, 0, 255, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " colour " << int{c.r} << ","
                                        << int{c.g} << "," << int{c.b});
        CImageImpl image;
        image.Create(3, 1, c.depth, -1);
        ASSERT_EQ(image.SetRGB(2, 0, c.r, c.g, c.b), 1);
        EXPECT_EQ(image.GetIndex(2, 0), c.level);
        // The neighbouring pixel stays at 0, so only pixel 2's bits changed.
        EXPECT_EQ(image.GetIndex(1, 0), 0);
    }
}

// At 8 bits every gray comes back exactly, and its value is its level, for both gray colour types.
TEST(GrayPictures, EveryEightBitGrayComesBackUnchanged)
{
    for (const int colorType : {0, 4}) {
        CImageImpl image;
        image.Create(256, 1, 8, colorType);
        for (int v = 0; v < 256; ++v) {
            const auto value = static_cast<std::uint8_t>(v);
            ASSERT_EQ(image.SetRGB(v, 0, value, value, value), 1);
            std::uint8_t r = 0, g = 0, b = 0;
            ASSERT_EQ(image.GetRGB(v, 0, r, g, b), 1);
            ASSERT_EQ((PaletteEntry{r, g, b}), (PaletteEntry{value, value, value})) << v;
            ASSERT_EQ(image.GetIndex(v, 0), v);
        }
    }
}

// With no masks, a 16-bit pixel is little-endian 5-5-5 with the top bit unused. Each 5-bit
// component is scaled to 8 bits: 16 gives 132, 1 gives 8 and 31 gives 255. Writing (255, 0, 8)
// stores red 31 and blue 1.
TEST(SixteenBitPictures, CreatedStoresHoldFiveBitsPerComponent)
{
    CTestImage image;
    image.Create(3, 1, 16, -1);
    // Pixel 1 = 0x7FFF is white, pixel 2 = 0b0'10000'00001'11111: red 16, green 1, blue 31.
    image.Row(0)[2] = 0xFF, image.Row(0)[3] = 0x7F;
    image.Row(0)[4] = 0x3F, image.Row(0)[5] = 0x40;
    struct Case { int x; PaletteEntry colour; };
    const Case cases[] = {{0, {0, 0, 0}}, {1, {255, 255, 255}}, {2, {132, 8, 255}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        std::uint8_t r = 1, g = 1, b = 1;
        ASSERT_EQ(image.GetRGB(c.x, 0, r, g, b), 1);
        EXPECT_EQ((PaletteEntry{r, g, b}), c.colour);
    }
    ASSERT_EQ(image.SetRGB(0, 0, 255, 0, 8), 1);
    EXPECT_EQ(image.Row(0)[0] | (image.Row(0)[1] << 8), (31 << 10) | 1);
    EXPECT_EQ(image.Row(0)[2], 0xFF) << "the neighbour keeps its bytes";
}

// With compression 3, the red, green and blue masks sit at bytes 40, 44 and 48, and the rows start
// at 52. Each component is scaled from its mask's width to 8 bits, so 32 in the 6-bit green field
// gives 130. A zero mask reads 0.
TEST(SixteenBitPictures, BitMasksAfterTheHeaderDescribeTheComponents)
{
    struct Case { const char* name; int depth; std::uint32_t masks[3]; std::uint32_t pixel; PaletteEntry colour; };
    const Case cases[] = {
        {"5-6-5 white", 16, {0xF800, 0x07E0, 0x001F}, 0xFFFF, {255, 255, 255}},
        {"5-6-5 green only", 16, {0xF800, 0x07E0, 0x001F}, 0x07E0, {0, 255, 0}},
        {"5-6-5 mid green", 16, {0xF800, 0x07E0, 0x001F}, 32 << 5, {0, 130, 0}},
        {"32-bit masks in another order", 32, {0x000000FF, 0x0000FF00, 0x00FF0000}, 0x00102030, {0x30, 0x20, 0x10}},
        {"10-bit components", 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, (1023u << 20) | 0, {255, 0, 0}},
        {"a missing mask reads 0", 16, {0xF800, 0, 0x001F}, 0xFFFF, {255, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> store = MakeStore(2, 1, c.depth, 0, 3);
        for (int i = 0; i < 3; ++i)
            Put32(store, 40 + 4 * static_cast<std::size_t>(i), c.masks[i]);
        // Pixel 1 lies depth / 8 bytes after the start of the rows, which come after the header
        // and the masks.
        const std::size_t pixel1 = 40 + 12 + static_cast<std::size_t>(c.depth / 8);
        for (int i = 0; i < c.depth / 8; ++i)
            store[pixel1 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.pixel >> (8 * i));
        CTestImage image;
        ASSERT_EQ(image.AdoptStore(store), 1);
        std::uint8_t r = 1, g = 1, b = 1;
        ASSERT_EQ(image.GetRGB(1, 0, r, g, b), 1);
        EXPECT_EQ((PaletteEntry{r, g, b}), c.colour);
        // Written back through the same masks, the colour reads the same.
        ASSERT_EQ(image.SetRGB(0, 0, c.colour.red, c.colour.green, c.colour.blue), 1);
        std::uint8_t r2 = 0, g2 = 0, b2 = 0;
        ASSERT_EQ(image.GetRGB(0, 0, r2, g2, b2), 1);
        EXPECT_EQ((PaletteEntry{r2, g2, b2}), c.colour);
    }
}

// SetPaletteTriples sets colour type 3, and SetRGB then stores the index of the nearest entry.
// White matches entry 3 exactly, and (240, 10, 10) is nearest to red, entry 2.
TEST(PalettePictures, ColoursGoThroughThePalette)
{
    CTestImage image;
    image.Create(4, 1, 4, -1);
    const std::uint8_t triples[] = {0, 0, 0, 250, 250, 250, 255, 0, 0, 255, 255, 255, 9, 9, 9};
    ASSERT_EQ(image.SetPaletteTriples(5, triples), 1);
    EXPECT_EQ(image.GetColorType(), 3);

    ASSERT_EQ(image.SetRGB(1, 0, 255, 255, 255), 1);
    EXPECT_EQ(image.GetIndex(1, 0), 3);
    ASSERT_EQ(image.SetRGB(2, 0, 240, 10, 10), 1);
    EXPECT_EQ(image.GetIndex(2, 0), 2);
    std::uint8_t r = 0, g = 0, b = 0;
    ASSERT_EQ(image.GetRGB(2, 0, r, g, b), 1);
    EXPECT_EQ((PaletteEntry{r, g, b}), (PaletteEntry{255, 0, 0}));

    // A value the palette has no entry for has no colour.
    ASSERT_EQ(image.SetIndex(3, 0, 12), 1);
    r = g = b = 7;
    EXPECT_EQ(image.GetRGB(3, 0, r, g, b), 0);
    EXPECT_EQ((PaletteEntry{r, g, b}), (PaletteEntry{7, 7, 7}));
}

// Type 3 with no palette, or with an empty one, cannot map a colour, so SetRGB fails and the pixel
// stays 0.
TEST(PalettePictures, PaletteColourTypeWithoutUsablePaletteRefusesColours)
{
    CImageImpl withoutPalette;
    withoutPalette.Create(2, 1, 8, 3);
    EXPECT_EQ(withoutPalette.SetRGB(0, 0, 255, 255, 255), 0);
    EXPECT_EQ(withoutPalette.GetIndex(0, 0), 0);

    CImageImpl emptyPalette;
    emptyPalette.Create(2, 1, 8, -1);
    emptyPalette.AttachPalette(std::make_unique<CPalette>(std::vector<PaletteEntry>{}));
    EXPECT_EQ(emptyPalette.SetRGB(0, 0, 255, 255, 255), 0);
    EXPECT_EQ(emptyPalette.GetIndex(0, 0), 0);
}

// Create throws the palette away, applies the given type and writes a fresh standard table. It
// leaves the transparent index unchanged.
TEST(PalettePictures, CreateDropsThePaletteAndTakesTheGivenColourType)
{
    CImageImpl image;
    image.Create(4, 4, 8, -1);
    image.SetGrayPalette(256);
    ASSERT_NE(image.GetPalette(), nullptr);
    image.SetTransparentIndex(5);
    image.Create(4, 4, 8, 4);
    EXPECT_EQ(image.GetPalette(), nullptr);
    EXPECT_EQ(image.GetColorType(), 4);
    EXPECT_EQ(image.GetTransparentIndex(), 5) << "Create leaves the transparent index alone";
    EXPECT_EQ(TableEntry(image, 15), (PaletteEntry{255, 255, 255})) << "a fresh colour table";
}

// SetGrayPalette(n) makes level i equal to i * 256 / n, so 4 entries give 0, 64, 128, 192. It also
// joins the palette bits to type 4, giving 7. A count of 0, a negative count or one above 256
// attaches nothing, while SetPaletteRGB cuts 300 entries to 256.
TEST(PaletteOperations, GrayRampsAndMissingArrays)
{
    struct Case { int n; std::vector<std::uint8_t> levels; };
    const Case cases[] = {
        {4, {0, 64, 128, 192}},
        {2, {0, 128}},
        {16, {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        CImageImpl image;
        image.Create(2, 2, 8, 4);
        image.SetGrayPalette(c.n);
        ASSERT_NE(image.GetPalette(), nullptr);
        EXPECT_EQ(image.GetColorType(), 7) << "bits 0 and 1 join the alpha bit";
        std::vector<PaletteEntry> expected;
        for (const std::uint8_t v : c.levels)
            expected.push_back({v, v, v});
        EXPECT_EQ(image.GetPalette()->GetEntries(), expected);
    }

    CImageImpl full;
    full.Create(2, 2, 8, -1);
    full.SetGrayPalette(256);
    for (int i = 0; i < 256; ++i) {
        PaletteEntry entry;
        ASSERT_EQ(full.GetPalette()->GetEntry(i, entry), 1);
        ASSERT_EQ(entry, (PaletteEntry{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                       static_cast<std::uint8_t>(i)}));
    }

    for (const int n : {0, -3, 257}) {
        CImageImpl image;
        image.Create(2, 2, 8, -1);
        image.SetGrayPalette(n);
        EXPECT_EQ(image.GetPalette(), nullptr) << n;
    }

    CImageImpl tooMany;
    tooMany.Create(2, 2, 8, -1);
    const std::vector<std::uint8_t> ramp(300, 7);
    tooMany.SetPaletteRGB(300, ramp.data(), nullptr, nullptr);
    ASSERT_NE(tooMany.GetPalette(), nullptr);
    EXPECT_EQ(tooMany.GetPalette()->GetEntryCount(), 256);
}

// SetGrayPalette also turns the store's colour table into 16-bit little-endian indices 0, 1, 2 and
// so on, leaving the pixel rows unchanged.
TEST(PaletteOperations, ColourTableTakesThePaletteIndices)
{
    CImageImpl image;
    image.Create(3, 3, 4, -1);
    const std::vector<std::uint8_t> before(image.GetBits(), image.GetBits() + 12);
    image.SetGrayPalette(16);
    const std::uint8_t* table = image.GetInfo().data() + kDibHeaderBytes;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(table[2 * i] | (table[2 * i + 1] << 8), i) << "index " << i;
    EXPECT_EQ(std::vector<std::uint8_t>(image.GetBits(), image.GetBits() + 12), before);
}

// written is how many two-byte indices SetColorIndexTable is expected to put at the table start,
// which comes after the masks under compression 3. Where it is 0, the whole store, 0xEE filler
// included, must come back unchanged.
TEST(PaletteOperations, SetColorIndexTableStaysInsideTheTable)
{
    struct Case { const char* name; int depth, colours; std::uint32_t compression; int written; };
    const Case cases[] = {
        {"full table", 8, 256, 0, 256},
        {"short table", 8, 16, 0, 16},
        {"table after the masks", 16, 4, 3, 4},
        {"three entries with masks", 16, 3, 3, 0},
        {"no table: the rows are not overwritten", 8, 0, 0, 0},
        {"deep picture without table", 24, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> store = MakeStore(4, 2, c.depth, c.colours, c.compression);
        const std::size_t start = 40 + (c.compression == 3 ? 12 : 0);
        std::fill(store.begin() + static_cast<std::ptrdiff_t>(start), store.end(), 0xEE);
        std::vector<std::uint8_t> expected = store;
        for (int i = 0; i < c.written; ++i) {
            expected[start + 2 * static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
            expected[start + 2 * static_cast<std::size_t>(i) + 1] = static_cast<std::uint8_t>(i >> 8);
        }
        SetColorIndexTable(store);
        EXPECT_EQ(store, expected);
    }
    std::vector<std::uint8_t> none;
    SetColorIndexTable(none);
    EXPECT_TRUE(none.empty());
}

// Only a second successful SetPaletteTriples, which replaces a palette, sends the message. Refused
// calls, such as a count of 257, null triples or a picture with no store, send nothing and keep
// the two entries. All checks are EXPECTs, so the previous hook is always put back.
TEST(PaletteOperations, ReplacingAPaletteWithTriplesTellsThePersonOnce)
{
    recordedMessages.clear();
    const MessageHook previous = SetMessageHook(RecordMessage);
    CImageImpl image;
    image.Create(2, 2, 8, -1);
    const std::uint8_t first[] = {1, 2, 3};
    const std::uint8_t second[] = {4, 5, 6, 7, 8, 9};
    EXPECT_EQ(image.SetPaletteTriples(1, first), 1);
    EXPECT_TRUE(recordedMessages.empty());
    EXPECT_EQ(image.SetPaletteTriples(2, second), 1);
    EXPECT_EQ(recordedMessages, std::vector<std::string>{"CImageImpl::imagePalette already exists!"});
    EXPECT_EQ(image.GetPalette()->GetEntries(), (std::vector<PaletteEntry>{{4, 5, 6}, {7, 8, 9}}));

    // Refused calls neither speak nor change the palette.
    EXPECT_EQ(image.SetPaletteTriples(257, second), 0);
    EXPECT_EQ(image.SetPaletteTriples(2, nullptr), 0);
    CImageImpl noStore;
    EXPECT_EQ(noStore.SetPaletteTriples(1, first), 0);
    EXPECT_EQ(noStore.GetPalette(), nullptr);
    EXPECT_EQ(recordedMessages.size(), 1u);
    EXPECT_EQ(image.GetPalette()->GetEntryCount(), 2);
    SetMessageHook(previous);
}

// Null is ignored and the colour type stays 0. A real palette is taken over as the same object and
// sets type 3.
TEST(PaletteOperations, AttachPaletteTakesOwnershipAndIgnoresNull)
{
    CImageImpl image;
    image.Create(2, 2, 8, 0);
    image.AttachPalette(nullptr);
    EXPECT_EQ(image.GetPalette(), nullptr);
    EXPECT_EQ(image.GetColorType(), 0);
    auto palette = std::make_unique<CPalette>(std::vector<PaletteEntry>{{1, 1, 1}});
    const CPalette* raw = palette.get();
    image.AttachPalette(std::move(palette));
    EXPECT_EQ(image.GetPalette(), raw);
    EXPECT_EQ(image.GetColorType(), 3);
}

// AdoptStore finds the rows after the header, any masks and the counted table, even when a 24-bit
// picture does not need that table. The last row ends exactly at the end of the store.
TEST(ReaderSupport, AdoptStoreFindsTheRowsAfterHeaderMasksAndTable)
{
    struct Case { const char* name; int depth, colours; std::uint32_t compression; std::ptrdiff_t rows; };
    const Case cases[] = {
        {"8 bits, 16 colours", 8, 16, 0, 40 + 64},
        {"8 bits, full table", 8, 256, 0, 40 + 1024},
        {"24 bits with a table it does not need", 24, 16, 0, 40 + 64},
        {"16 bits with masks", 16, 0, 3, 40 + 12},
        {"32 bits plain", 32, 0, 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestImage image;
        ASSERT_EQ(image.AdoptStore(MakeStore(5, 3, c.depth, c.colours, c.compression)), 1);
        EXPECT_EQ(image.GetBits() - image.GetInfo().data(), c.rows);
        EXPECT_EQ(image.GetWidth(), 5);
        EXPECT_EQ(image.GetHeight(), 3);
        EXPECT_EQ(image.GetDepth(), c.depth);
        EXPECT_EQ(image.GetLineBytes(), (c.depth * 5 + 31) / 32 * 4);
        EXPECT_EQ(image.GetBits() + 3 * image.GetLineBytes(),
                  image.GetInfo().data() + image.GetInfo().size());
    }
}

// The fields are rewritten at header offsets 0 (header size), 4 (width), 8 (height), 16
// (compression) and 32 (colour count). The last case sets compression 3 in a store that has no
// room for masks.
TEST(ReaderSupport, AdoptStoreRefusesStoresItCannotAddressSafely)
{
    const auto withHeader = [](std::vector<std::uint8_t> store, std::size_t at, std::uint32_t value) {
        Put32(store, at, value);
        return store;
    };
    const std::vector<std::uint8_t> good = MakeStore(5, 3, 8, 4);
    struct Case { const char* name; std::vector<std::uint8_t> store; };
    const Case cases[] = {
        {"one byte short of the rows", MakeStore(5, 3, 8, 4, 0, -1)},
        {"shorter than a header", std::vector<std::uint8_t>(good.begin(), good.begin() + 39)},
        {"header size below 40", withHeader(good, 0, 12)},
        {"header size beyond the store", withHeader(good, 0, 0xFFFFFFF0u)},
        {"colour count beyond the store", withHeader(good, 32, 0xFFFFFFFFu)},
        {"negative width", withHeader(good, 4, static_cast<std::uint32_t>(-5))},
        {"negative height", withHeader(good, 8, static_cast<std::uint32_t>(-3))},
        {"width far too large", withHeader(good, 4, 0x7FFFFFFF)},
        {"depth 3", MakeStore(5, 3, 3, 0)},
        {"depth 0", MakeStore(5, 3, 0, 0)},
        {"masks missing from a short store", withHeader(MakeStore(4, 1, 16, 0), 16, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestImage image;
        // Each case starts from a picture with a store and a palette, so a refusal must leave the
        // picture fully empty, with width 0, not the previous picture.
        image.Create(4, 4, 8, -1);
        image.SetGrayPalette(4);
        EXPECT_EQ(image.AdoptStore(c.store), 0);
        EXPECT_EQ(image.HasStore(), 0);
        EXPECT_EQ(image.GetBits(), nullptr);
        EXPECT_EQ(image.GetWidth(), 0);
        EXPECT_EQ(image.GetPalette(), nullptr);
        std::uint8_t r = 0, g = 0, b = 0;
        EXPECT_EQ(image.GetRGB(0, 0, r, g, b), 0);
    }
}

// The file's name is no longer the reader's: the load records it on the handle
// (CImageObject::SetOrigin, tested with the handle).
TEST(ReaderSupport, BeginReadEmptiesThePictureAndKeepsTheLoadSize)
{
    CTestImage image;
    // The load size is set before Create, so BeginRead keeping it shows that neither Create nor
    // BeginRead clears it.
    image.SetLoadSize(64, 48);
    image.Create(4, 4, 8, 3);
    image.SetGrayPalette(16);
    image.SetTransparentIndex(2);
    image.BeginRead();
    EXPECT_EQ(image.HasStore(), 0);
    EXPECT_EQ(image.GetBits(), nullptr);
    EXPECT_EQ(image.GetPalette(), nullptr);
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 0);
    EXPECT_EQ(image.GetDepth(), 0);
    EXPECT_EQ(image.GetColorType(), 0);
    EXPECT_EQ(image.GetLineBytes(), 0);
    // BeginRead resets the transparent index to -1, which Create does not do.
    EXPECT_EQ(image.GetTransparentIndex(), -1);
    EXPECT_EQ(image.LoadWidth(), 64);
    EXPECT_EQ(image.LoadHeight(), 48);
}
