/*
 * Checks that ExportRgb32 turns a bottom-up picture of any depth into top-down 32-bit pixels, four
 * bytes each with full alpha. Pictures come either from CImageObject::Create with an optional
 * palette, or from hand-built packed stores (header, then masks or colour table, then rows)
 * adopted through CStoreImage. Row bytes are then filled with a pattern, and every exported pixel
 * is compared with GetRGB or with known colours. Pictures with no implementation, a failed load or
 * a refused size must export no bytes.
 */
#include "image/rgb32_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert/picture_load.h"
#include "image/byte_order.h"
#include "image/dib.h"
#include "image/image_impl.h"
#include "image/image_object.h"
#include "image/palette.h"
#include "image/png_decoder.h"
#include "support/read_file.h"

namespace {

// A picture made straight from a packed bitmap, as the readers make theirs.
class CStoreImage : public CImageImpl {
public:
    using CImageImpl::AdoptStore;
};

// Alpha 0xFF with no colour; also the expected value wherever GetRGB reports no colour.
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

// Packs as 0xAARRGGBB with alpha always 0xFF, e.g. Argb(30, 20, 10) is 0xFF1E140A.
std::uint32_t Argb(int red, int green, int blue)
{
    return kOpaqueBlack | (static_cast<std::uint32_t>(red) << 16) | (static_cast<std::uint32_t>(green) << 8)
           | static_cast<std::uint32_t>(blue);
}

// Every pixel of the export is what GetRGB says of the same pixel (rows flipped: the
// export runs top-down, the model bottom-up); a value GetRGB has no colour for is black.
void ExpectExportMatchesGetRgb(const CImageImpl& picture)
{
    const Rgb32Pixels pixels = ExportRgb32(picture);
    ASSERT_EQ(pixels.width, picture.GetWidth());
    ASSERT_EQ(pixels.height, picture.GetHeight());
    // Export rows carry no padding: width times height pixels of exactly four bytes.
    ASSERT_EQ(pixels.bytes.size(), 4u * pixels.width * pixels.height);
    for (int y = 0; y < picture.GetHeight(); ++y) {
        for (int x = 0; x < picture.GetWidth(); ++x) {
            std::uint8_t red = 0, green = 0, blue = 0;
            const std::uint32_t expected = picture.GetRGB(x, y, red, green, blue) ? Argb(red, green, blue) : kOpaqueBlack;
            // Model row y is export row height - 1 - y, so with height 5, model row 0 is export
            // row 4.
            ASSERT_EQ(pixels.Pixel(x, picture.GetHeight() - 1 - y), expected) << "x " << x << " y " << y;
        }
    }
}

// Fills every byte of the rows with a pattern that reaches every value of every depth and
// differs from row to row, so a swapped row or a shifted column shows.
void FillRows(CImageImpl& picture)
{
    std::uint8_t* bits = picture.GetBits();
    // GetLineBytes counts the padding too, so padding bytes get the pattern as well and the export
    // must ignore them.
    const std::size_t rowBytes = static_cast<std::size_t>(picture.GetLineBytes());
    // Byte i of row y is i * 37 + y * 101 + 7 modulo 256, e.g. row 1, byte 2 gives 182.
    for (int y = 0; y < picture.GetHeight(); ++y)
        for (std::size_t i = 0; i < rowBytes; ++i)
            bits[y * rowBytes + i] = static_cast<std::uint8_t>(i * 37 + y * 101 + 7);
}

// Values wrap modulo 256: with step 3, entry 100 is 300 - 256 = 44.
std::vector<std::uint8_t> Ramp(int count, int step)
{
    std::vector<std::uint8_t> ramp(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        ramp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * step);
    return ramp;
}

// A store of `width` x `height` pixels with `extra` (masks or colour table) behind the header.
std::vector<std::uint8_t> MakeStore(int width, int height, int depth, std::uint32_t compression, int colours,
                                    const std::vector<std::uint8_t>& extra)
{
    const std::int64_t lineBytes = DibLineBytes(depth, width);
    // The pixel rows follow the extra bytes directly and stay zero until a test writes them.
    std::vector<std::uint8_t> store(kDibHeaderBytes + extra.size() + static_cast<std::size_t>(lineBytes * height));
    BitmapInfoHeader header;
    header.biSize = kDibHeaderBytes;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<std::uint16_t>(depth);
    header.biCompression = compression;
    header.biClrUsed = static_cast<std::uint32_t>(colours);
    WriteInfoHeader(store.data(), header);
    // Masks or colour table go right behind the header, where the store's reader looks for them.
    std::copy(extra.begin(), extra.end(), store.begin() + kDibHeaderBytes);
    return store;
}

// Three little-endian words in red, green, blue order, so 0xF800 is stored as 00 F8 00 00.
std::vector<std::uint8_t> Masks(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    std::vector<std::uint8_t> bytes(kDibMaskBytes);
    PutLittleEndian32(bytes.data(), red);
    PutLittleEndian32(bytes.data() + 4, green);
    PutLittleEndian32(bytes.data() + 8, blue);
    return bytes;
}

}  // namespace

// Widths that end inside a byte and rows padded to 4 bytes, for every depth and kind of
// colour the model holds.
TEST(Rgb32Export, EveryPixelOfEveryDepthShowsTheColourGetRgbGives)
{
    // A colorType of -1 leaves the kind of colour to the depth; 0 is gray and 4 gray with alpha.
    struct Case { const char* name; int depth; int colorType; int paletteEntries; };
    const Case cases[] = {
        {"1-bit palette", 1, -1, 2},
        {"2-bit palette", 2, -1, 4},
        {"4-bit palette", 4, -1, 16},
        {"8-bit palette", 8, -1, 256},
        {"8-bit palette shorter than the values", 8, -1, 100},
        {"4-bit palette shorter than the values", 4, -1, 5},
        {"1-bit gray", 1, 0, 0},
        {"2-bit gray", 2, 0, 0},
        {"4-bit gray", 4, 0, 0},
        {"8-bit gray", 8, 0, 0},
        {"8-bit gray with alpha, colour type 4", 8, 4, 0},
        {"16-bit 5-5-5", 16, -1, 0},
        {"24-bit colour", 24, -1, 0},
        {"32-bit colour", 32, -1, 0},
    };
    for (const Case& c : cases) {
        // At depths 1, 2 and 4, widths 7 and 13 end inside a byte.
        for (const int width : {1, 7, 13}) {
            SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width));
            CImageObject picture;
            picture.Create(width, 5, c.depth, c.colorType);
            ASSERT_EQ(picture.IsValid(), 1);
            if (c.paletteEntries > 0) {
                // Different steps give the three channels different values in every entry.
                const std::vector<std::uint8_t> red = Ramp(c.paletteEntries, 3), green = Ramp(c.paletteEntries, 7),
                                                blue = Ramp(c.paletteEntries, 11);
                picture.SetPaletteRGB(c.paletteEntries, red.data(), green.data(), blue.data());
                ASSERT_NE(picture.GetPalette(), nullptr);
            }
            FillRows(*picture.GetImplementation());
            ExpectExportMatchesGetRgb(*picture.GetImplementation());
        }
    }
}

TEST(Rgb32Export, PixelsReadThroughBitMasks)
{
    struct Case { const char* name; int depth; std::vector<std::uint8_t> masks; };
    const std::vector<Case> cases = {
        {"16-bit 5-6-5", 16, Masks(0xF800, 0x07E0, 0x001F)},
        {"16-bit 4-4-4 in the high bits", 16, Masks(0xF000, 0x0F00, 0x00F0)},
        {"32-bit 10-10-10", 32, Masks(0x3FF00000, 0x000FFC00, 0x000003FF)},
        {"32-bit with an empty channel", 32, Masks(0x00FF0000, 0, 0x000000FF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStoreImage picture;
        // No colour count, so only the masks follow the header.
        ASSERT_EQ(picture.AdoptStore(MakeStore(9, 3, c.depth, kDibBitFields, 0, c.masks)), 1);
        ASSERT_NE(picture.GetChannelMasks(), nullptr);
        FillRows(picture);
        ExpectExportMatchesGetRgb(picture);
    }
}

// Two pixels of the top row, then two of the bottom row, as the screen must show them.
TEST(Rgb32Export, KnownColoursOfTwoRows)
{
    struct Case {
        const char* name;
        int depth;
        std::uint32_t compression;
        std::vector<std::uint8_t> extra, top, bottom;
        bool palette;
        std::vector<std::uint32_t> expected;
    };
    // Four 4-byte table entries, so the store declares four colours while the palette attached
    // later has three.
    std::vector<std::uint8_t> indexTable(16, 0);
    for (int i = 0; i < 4; ++i)
        indexTable[4 * static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    // 5-5-5 words are little-endian: 00 7C is 0x7C00, full red, and FF 7F is 0x7FFF, white. In
    // 5-6-5, 20 00 is green level 1 of 63, giving 255 / 63 = 4. 24-bit bytes run blue, green, red.
    // For 2 bits, 0x1B holds 0, 1 and 0xE4 holds 3, 2, scaled by 85. Index 3 is past the three
    // attached entries, so it exports black.
    const std::vector<Case> cases = {
        {"16-bit 5-5-5", 16, kDibRgb, {}, {0x00, 0x7C, 0xE0, 0x03}, {0x1F, 0x00, 0xFF, 0x7F}, false,
         {Argb(255, 0, 0), Argb(0, 255, 0), Argb(0, 0, 255), Argb(255, 255, 255)}},
        {"16-bit 5-6-5 masks", 16, kDibBitFields, Masks(0xF800, 0x07E0, 0x001F), {0x00, 0xF8, 0xE0, 0x07},
         {0x1F, 0x00, 0x20, 0x00}, false, {Argb(255, 0, 0), Argb(0, 255, 0), Argb(0, 0, 255), Argb(0, 4, 0)}},
        {"24-bit", 24, kDibRgb, {}, {10, 20, 30, 40, 50, 60}, {0, 0, 255, 255, 255, 255}, false,
         {Argb(30, 20, 10), Argb(60, 50, 40), Argb(255, 0, 0), Argb(255, 255, 255)}},
        {"32-bit ignores the fourth byte", 32, kDibRgb, {}, {10, 20, 30, 99, 1, 2, 3, 99}, {0, 0, 0, 0, 255, 255, 255, 0},
         false, {Argb(30, 20, 10), Argb(3, 2, 1), Argb(0, 0, 0), Argb(255, 255, 255)}},
        {"8-bit palette, value past it", 8, kDibRgb, indexTable, {0, 1}, {2, 3}, true,
         {Argb(200, 0, 0), Argb(0, 200, 0), Argb(0, 0, 200), Argb(0, 0, 0)}},
        {"2-bit gray levels", 2, kDibRgb, std::vector<std::uint8_t>(16, 0), {0x1B}, {0xE4}, false,
         {Argb(0, 0, 0), Argb(85, 85, 85), Argb(255, 255, 255), Argb(170, 170, 170)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each table entry is four bytes, so 16 extra bytes give 4 colours; deeper pictures
        // declare none.
        const int colours = c.depth <= 8 ? static_cast<int>(c.extra.size() / 4) : 0;
        std::vector<std::uint8_t> store = MakeStore(2, 2, c.depth, c.compression, colours, c.extra);
        const std::size_t lineBytes = static_cast<std::size_t>(DibLineBytes(c.depth, 2));
        // Rows sit at the store's end, bottom-up: the bottom row comes first and the top row one
        // line later.
        const std::size_t rowsAt = store.size() - 2 * lineBytes;
        std::copy(c.bottom.begin(), c.bottom.end(), store.begin() + static_cast<std::ptrdiff_t>(rowsAt));
        std::copy(c.top.begin(), c.top.end(), store.begin() + static_cast<std::ptrdiff_t>(rowsAt + lineBytes));
        CStoreImage picture;
        ASSERT_EQ(picture.AdoptStore(std::move(store)), 1);
        if (c.palette)
            picture.AttachPalette(std::make_unique<CPalette>(std::vector<PaletteEntry>{{200, 0, 0}, {0, 200, 0}, {0, 0, 200}}));
        const Rgb32Pixels pixels = ExportRgb32(picture);
        ASSERT_EQ(pixels.width, 2);
        ASSERT_EQ(pixels.height, 2);
        // Two pixels of four bytes with no padding.
        EXPECT_EQ(pixels.BytesPerLine(), 8);
        // Export row 0 is the top row.
        EXPECT_EQ(pixels.Pixel(0, 0), c.expected[0]);
        EXPECT_EQ(pixels.Pixel(1, 0), c.expected[1]);
        EXPECT_EQ(pixels.Pixel(0, 1), c.expected[2]);
        EXPECT_EQ(pixels.Pixel(1, 1), c.expected[3]);
    }
}

TEST(Rgb32Export, NothingToExportGivesAnEmptyImage)
{
    // Has no implementation at all, so there is nothing to read.
    const CImageObject noImplementation;
    const Rgb32Pixels none = ExportRgb32(noImplementation);
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
    EXPECT_TRUE(none.bytes.empty());

    CImageObject failedLoad;
    EXPECT_EQ(LoadPicture("/nonexistent/a.png", -1, failedLoad), ReadResult::kFailed);
    EXPECT_TRUE(ExportRgb32(failedLoad).bytes.empty());

    // A reader whose read failed is left without a store.
    CPngImage failedRead;
    EXPECT_EQ(ReadFile(failedRead, "/nonexistent/a.png"), 0);
    EXPECT_TRUE(ExportRgb32(failedRead).bytes.empty());

    CImageObject refused;
    // A negative width is refused, leaving nothing to export.
    refused.Create(-3, 2, 8, -1);
    EXPECT_TRUE(ExportRgb32(refused).bytes.empty());

    CImageObject empty;
    // A zero width gives no pixels even though the height is positive.
    empty.Create(0, 4, 24, -1);
    EXPECT_TRUE(ExportRgb32(empty).bytes.empty());
}
