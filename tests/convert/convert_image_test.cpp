/*
 * Tests turning an in-memory picture into a one-record database and into a gray preview. It covers
 * both the typed calls (ConvertPicture, ConvertToPreview) and the numeric ConvertImage entry.
 * Helpers in the anonymous namespace build pictures pixel by pixel, convert them, parse the
 * database with ReadPalmDatabase and decode its record, so each test can compare packed pixel
 * bytes, header bytes or preview levels against hand-worked numbers. Record values are
 * complemented levels, so black is the highest value, while the preview paints levels as evenly
 * spaced neutral grays.
 */
#include "convert/convert_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <memory>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "convert/atomic_file.h"
#include "convert/conversion.h"
#include "convert/halftone.h"
#include "convert/image_record.h"
#include "convert/palm_database.h"
#include "image/image_object.h"
#include "image/palette.h"
#include "image/rgb32_image.h"
#include "support/fixtures/image_writers.h"
#include "support/fixtures/picture_writers.h"
#include "support/pipeline_oracle.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 24-bit picture; colour(x, y) with y counted from the top, as a person reads it.
CImageObject MakeRgbPicture(int width, int height, const std::function<Rgb(int x, int y)>& colour)
{
    // The picture's row index counts from the bottom, so the pixel is set at height - 1 - y to let
    // the callback's y count from the top.
    CImageObject picture;
    picture.Create(width, height, 24, -1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            // EXPECT rather than ASSERT because the helper returns a value; a failed SetRGB is
            // recorded but the picture is still returned.
            EXPECT_EQ(picture.SetRGB(x, height - 1 - y, c.red, c.green, c.blue), 1);
        }
    }
    return picture;
}

// Every pixel is the same gray: Uniform(w, h, 0) is all black and Uniform(w, h, 255) all white.
CImageObject Uniform(int width, int height, std::uint8_t level)
{
    return MakeRgbPicture(width, height, [level](int, int) { return Rgb{level, level, level}; });
}

// Filled in by ConvertToFile. outcome keeps its initial -99 unless ConvertPicture succeeds. image
// is decoded only when the record is longer than 32 bytes and its byte 32 names a known
// compression, so otherwise it stays default-constructed.
struct Converted {
    int outcome = -99;
    Bytes file;
    Bytes record;  // the database's one record, as stored
    ImageRecord image;
};

// Sets just the five fields the tests vary; every other ConvertOptions member keeps its default.
ConvertOptions OptionsOf(Depth depth, Halftone halftone, Compression compression, float gamma, const char* title = "")
{
    ConvertOptions options;
    options.depth = depth;
    options.halftone = halftone;
    options.compression = compression;
    options.gamma = gamma;
    options.title = title;
    return options;
}

// The picture converted by ConvertPicture and read back: the database, its record, and
// the record decoded.
Converted ConvertToFile(const CImageObject& picture, Depth depth, Halftone halftone, Compression compression,
                        float gamma = 1.0f, const char* title = "t")
{
    // Returned partly filled when a step fails, after ADD_FAILURE has marked the test failed.
    Converted result;
    // Date 0 instead of DatabaseTimeNow, so two conversions of the same picture and options give
    // identical bytes.
    const Result<Bytes> database = ConvertPicture(picture, OptionsOf(depth, halftone, compression, gamma, title), 0);
    if (!database) {
        ADD_FAILURE() << FailureText(database.Error());
        return result;
    }
    result.outcome = kConvertWritten;
    result.file = database.Value();
    PalmDatabase parsed;
    // The one-record check below guards the index into records even if this parse expectation
    // fails.
    EXPECT_EQ(ReadPalmDatabase(result.file.data(), result.file.size(), parsed), 1);
    if (parsed.records.size() != 1) {
        ADD_FAILURE() << "expected one record";
        return result;
    }
    result.record = parsed.records[0].data;
    // Byte 32 of the record holds the compression code (see RecordHeaderFields and
    // CompressesOnlyWhenTheRecordGetsShorter). A code CompressionFromInt rejects leaves image
    // undecoded.
    if (result.record.size() > 32 && CompressionFromInt(result.record[32])) {
        EXPECT_EQ(DecodeImageRecord(result.record.data(), result.record.size(), result.image), 1);
    }
    return result;
}

// ConvertPicture dated now, written where the front ends write it; true when written.
bool WriteDatabase(const CImageObject& picture, const ConvertOptions& options, const std::string& path)
{
    // Dated now, unlike ConvertToFile. Files compared with this one are therefore compared only
    // from byte 48 on.
    const Result<Bytes> database = ConvertPicture(picture, options, DatabaseTimeNow());
    if (!database) {
        ADD_FAILURE() << FailureText(database.Error());
        return false;
    }
    // WriteFileReplacing reports through Written(); ReportsAFileThatCannotBeWritten shows that a
    // failed write leaves what was at the path.
    return WriteFileReplacing(path, database.Value().data(), database.Value().size()).Written();
}

// The dialog's preview of `picture` (ConvertToPreview); compression plays no part.
std::unique_ptr<CImageObject> Preview(const CImageObject& picture, Depth depth, Halftone halftone, float gamma)
{
    // kNone is passed only because OptionsOf needs a compression.
    return ConvertToPreview(picture, OptionsOf(depth, halftone, Compression::kNone, gamma));
}

// The level each preview pixel shows, top row first: the preview paints level L of `count`
// as the neutral gray L x 255 / (count - 1), so every pixel must be an exact multiple.
std::vector<int> ShownLevels(const CImageObject& preview, int count)
{
    // Spacing of the preview grays: count 2 gives 255, 4 gives 85, 16 gives 17, and 256 gives 1,
    // so a 256 count reads raw gray values.
    const int step = 255 / (count - 1);
    std::vector<int> levels;
    // Rows are read from the highest index down so that the picture's top row comes first,
    // matching the y * width + x order the tests index by.
    for (int y = preview.GetHeight() - 1; y >= 0; --y) {
        for (int x = 0; x < preview.GetWidth(); ++x) {
            std::uint8_t red = 0, green = 0, blue = 0;
            EXPECT_EQ(preview.GetRGB(x, y, red, green, blue), 1);
            EXPECT_EQ(red, green);
            EXPECT_EQ(green, blue);
            // A gray that is not a multiple of step lies between the depth's levels.
            EXPECT_EQ(red % step, 0) << x << "," << y;
            // For example, red 170 at count 4 is level 170 / 85 = 2.
            levels.push_back(red / step);
        }
    }
    return levels;
}

}  // namespace

TEST(GammaTable, KnownValues)
{
    // Every case fits 255 x (index / 255)^(1 / gamma) rounded to nearest. For example, gamma 2 at
    // 64 gives 255 x 0.501 = 127.7, so 128; gamma 1.2 at 1 gives 2.52, so 3; gamma 0.2 at 128
    // gives 8.13, so 8.
    struct Case { float gamma; int index; int value; };
    const Case cases[] = {
        {2.0f, 64, 128}, {2.0f, 128, 181}, {0.5f, 128, 64},
        {1.2f, 1, 3},    {1.2f, 64, 81},   {1.2f, 128, 144}, {1.2f, 192, 201}, {1.2f, 254, 254},
        {0.2f, 128, 8},  {0.2f, 254, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gamma " << c.gamma << " index " << c.index);
        std::uint8_t table[256];
        // The table is rebuilt for each case, so no earlier gamma's values can leak into it.
        BuildGammaTable(table, c.gamma);
        EXPECT_EQ(table[c.index], c.value);
    }
}

TEST(GammaTable, IdentityAtOneAndFixedEnds)
{
    std::uint8_t table[256];
    BuildGammaTable(table, 1.0f);
    // At gamma 1 the table is the identity, so a gamma of 1 leaves every gray unchanged.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(table[i], i);
    // For any gamma in range, 0 and 255 map to themselves and the table never decreases, so gamma
    // correction keeps the order of grays.
    for (const float gamma : {0.2f, 0.5f, 0.9f, 1.2f, 1.7f, 2.0f}) {
        SCOPED_TRACE(gamma);
        BuildGammaTable(table, gamma);
        EXPECT_EQ(table[0], 0);
        EXPECT_EQ(table[255], 255);
        for (int i = 1; i < 256; ++i)
            EXPECT_LE(table[i - 1], table[i]) << i;
    }
}

TEST(GammaTable, GammaOutsideItsRangeGivesAWholeTable)
{
    // 1 / 0 is an infinite exponent, a negative gamma overflows, NaN stays NaN (but 1 to any power is 1): each is
    // held to 0..255 rather than converted out of range.
    struct Case { const char* name; float gamma; int below255; int at255; };
    // Worked through: at zero, (i / 255) to an infinite power is 0 below 255 and 1 at 255. At -1,
    // the exponent is -1, so i / 255 becomes 255 / i, above 1 and infinite at i = 0, and every
    // entry is held to 255.
    const Case cases[] = {
        {"zero", 0.0f, 0, 255},
        {"negative", -1.0f, 255, 255},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t table[256];
        BuildGammaTable(table, c.gamma);
        // Each entry below 255 must equal the case's single value, so one stray entry fails the
        // case.
        for (int i = 0; i < 255; ++i)
            EXPECT_EQ(table[i], c.below255) << i;
        EXPECT_EQ(table[255], c.at255);
    }
}

TEST(ConvertImage, FitsTheRecordHeader)
{
    struct Case { Depth depth; int width; int height; int fits; };
    // Rows are padded to 16 pixels at 1 bit, 8 at 2 bits and 4 at 4 bits, and the padded width
    // goes into two header bytes. 65520 is already a multiple of 16, while 65521 pads to 65536,
    // which two bytes cannot hold. 65528 and 65532 are the 2- and 4-bit equivalents. Height stops
    // at 65535, and a negative width never fits.
    const Case cases[] = {
        {Depth::kBlackWhite, 65520, 1, 1}, {Depth::kBlackWhite, 65521, 1, 0},
        {Depth::kGray4, 65528, 1, 1},      {Depth::kGray4, 65529, 1, 0},
        {Depth::kGray16, 65532, 1, 1},     {Depth::kGray16, 65533, 1, 0},
        {Depth::kGray4, 1, 65535, 1},      {Depth::kGray4, 1, 65536, 0},
        {Depth::kGray4, -1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.depth) << ": " << c.width << " x " << c.height);
        EXPECT_EQ(FitsImageRecord(c.depth, c.width, c.height), c.fits);
    }
    // Any other depth number is 16 levels: the 16-level limits hold for it.
    const TempDir dir;
    // 65532 and 65533 straddle the 16-level width limit, so the outcome shows which limit depth
    // number 7 gets.
    for (const int width : {65532, 65533}) {
        SCOPED_TRACE(width);
        CImageObject picture;
        // An 8-bit picture with the same Create arguments as the gray-level pictures elsewhere;
        // its pixels are never set, since only the size matters here.
        picture.Create(width, 1, 8, 4);
        int outcome = -99;
        (void)ConvertImage(7, picture, dir.Path("other.pdb").c_str(), "t", kCompressNone, kDitherNone, 1.2f, &outcome);
        EXPECT_EQ(outcome, width == 65532 ? kConvertWritten : kConvertTooLarge);
    }
}

TEST(ConvertToPreview, GrayFromColourWeighsThreeSixOne)
{
    // At 16 levels with gamma 1 the level of gray g is (g + 9) / 17, so a gray just below
    // 8 gives 0 and 8 gives 1: truncation and the weights show in the level.
    struct Case { const char* name; Rgb colour; int level; };
    // Worked through with weights 0.3, 0.6 and 0.1 and truncation. Red 255 gives 76.5, so 76, and
    // (76 + 9) / 17 = 5. Green gives 153 and (153 + 9) / 17 = 9. Blue gives 25.5, so 25, and 34 /
    // 17 = 2. Green 13 with blue 1 gives 7.8 + 0.1 = 7.9, so 7 and level 0. With blue 2 it gives
    // exactly 8, so level 1.
    const Case cases[] = {
        {"white 255", {255, 255, 255}, 15},
        {"red 76", {255, 0, 0}, 5},
        {"green 153", {0, 255, 0}, 9},
        {"blue 25", {0, 0, 255}, 2},
        {"7.9 truncates to 7", {0, 13, 1}, 0},
        {"exactly 8", {0, 13, 2}, 1},
        {"red alone 7.5", {25, 0, 0}, 0},
        {"blue alone 8.0", {0, 0, 80}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A one-pixel picture, so ShownLevels returns one level and any neighbour influence from
        // halftoning is absent.
        const CImageObject picture = MakeRgbPicture(1, 1, [&](int, int) { return c.colour; });
        const auto preview = Preview(picture, Depth::kGray16, Halftone::kNone, 1.0f);
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(ShownLevels(*preview, 16), std::vector<int>{c.level});
    }
}

TEST(ConvertToPreview, GrayLevelPicturesSkipTheWeights)
{
    CImageObject picture;
    // An 8-bit picture whose index is read as the gray itself; the preview keeps the same colour
    // type.
    picture.Create(6, 1, 8, 4);
    const int grays[] = {0, 7, 8, 24, 25, 255};
    for (int x = 0; x < 6; ++x)
        ASSERT_EQ(picture.SetIndex(x, 0, grays[x]), 1);
    const auto preview = Preview(picture, Depth::kGray16, Halftone::kNone, 1.0f);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->GetColorType(), 4);
    std::vector<int> levels;
    for (int x = 0; x < 6; ++x)
        levels.push_back(preview->GetIndex(x, 0) >> 4);
    // With no weights, (g + 9) / 17 gives 7 -> 0, 8 -> 1, 24 -> 1, 25 -> 2 and 255 -> 15. The
    // pairs 7 and 8 and 24 and 25 straddle level boundaries.
    EXPECT_EQ(levels, (std::vector<int>{0, 0, 1, 1, 2, 15}));
}

TEST(ConvertToPreview, PreviewSpreadsLevelsToTheFullRange)
{
    struct Case { Depth depth; int gray; };
    // 128 lands on level 1 of 2, 2 of 4 ((128 + 43) / 85) and 8 of 16 ((128 + 9) / 17); white
    // shows as 255 and black as 0 at every depth, as on the handheld.
    const Case cases[] = {{Depth::kBlackWhite, 255}, {Depth::kGray4, 170}, {Depth::kGray16, 136}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.depth));
        const CImageObject picture = MakeRgbPicture(3, 1, [](int x, int) {
            const std::uint8_t v = x == 0 ? 255 : x == 1 ? 128 : 0;
            return Rgb{v, v, v};
        });
        // Middle pixel 128, outer pixels white and black; the expected middle gray is the case's
        // value.
        const auto preview = Preview(picture, c.depth, Halftone::kNone, 1.0f);
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->GetWidth(), 3);
        EXPECT_EQ(preview->GetDepth(), 8);
        EXPECT_EQ(preview->GetColorType(), 4);
        EXPECT_EQ(preview->GetPalette(), nullptr);
        // The preview is an 8-bit gray picture without a palette, so a count of 256 reads each
        // pixel's gray directly.
        EXPECT_EQ(ShownLevels(*preview, 256), (std::vector<int>{255, c.gray, 0}));
    }
}

TEST(ConvertToPreview, PreviewGraysAreExactlyTheLevelsOfTheDepth)
{
    // A full ramp of colour pixels (not gray, so the weights and rounding play in) reaches
    // every level; what the preview shows must be exactly the depth's grays, each one used.
    const CImageObject picture = MakeRgbPicture(256, 3, [](int x, int y) {
        const auto v = static_cast<std::uint8_t>(x);
        return y == 0 ? Rgb{v, v, v} : y == 1 ? Rgb{v, static_cast<std::uint8_t>(255 - v), v} : Rgb{v, v, 0};
    });
    struct Case { Depth depth; std::set<int> grays; };
    std::set<int> sixteen;
    for (int level = 0; level < 16; ++level)
        sixteen.insert(17 * level);
    // Set equality fails both for a gray off the depth's levels and for a level never reached,
    // under every halftone.
    const Case cases[] = {{Depth::kBlackWhite, {0, 255}}, {Depth::kGray4, {0, 85, 170, 255}}, {Depth::kGray16, sixteen}};
    for (const Case& c : cases) {
        for (const Halftone halftone : {Halftone::kNone, Halftone::kOrdered, Halftone::kErrorDiffusion}) {
            SCOPED_TRACE(testing::Message() << "depth " << static_cast<int>(c.depth) << " halftone "
                                            << static_cast<int>(halftone));
            const auto preview = Preview(picture, c.depth, halftone, 1.0f);
            ASSERT_NE(preview, nullptr);
            // ExportRgb32 packs each pixel with red in bits 16 to 23, green in 8 to 15 and blue in
            // 0 to 7; all three must agree for a neutral gray.
            const Rgb32Pixels shown = ExportRgb32(*preview);
            ASSERT_EQ(shown.width, 256);
            std::set<int> grays;
            for (int y = 0; y < shown.height; ++y) {
                for (int x = 0; x < shown.width; ++x) {
                    const std::uint32_t pixel = shown.Pixel(x, y);
                    const int red = static_cast<int>((pixel >> 16) & 0xFF);
                    // ASSERT stops this depth and halftone pair at the first pixel that is not
                    // gray.
                    ASSERT_EQ(red, static_cast<int>((pixel >> 8) & 0xFF));
                    ASSERT_EQ(red, static_cast<int>(pixel & 0xFF));
                    grays.insert(red);
                }
            }
            EXPECT_EQ(grays, c.grays);
        }
    }
}

TEST(ConvertPicture, PalettePicturesGoThroughTheirPalette)
{
    // Gray ramps: 256 entries (i, i, i) at 8 bits, 16 entries (17i, 17i, 17i) at 4 bits.
    struct Case { int depth; int entries; int step; };
    // At 4 bits, entry 15 is 255, so the last entry is white in both cases.
    const Case cases[] = {{8, 256, 1}, {4, 16, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        CImageObject picture;
        picture.Create(9, 2, c.depth, -1);
        std::vector<std::uint8_t> ramp(static_cast<std::size_t>(c.entries));
        for (int i = 0; i < c.entries; ++i)
            ramp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * c.step);
        picture.SetPaletteRGB(c.entries, ramp.data(), nullptr, nullptr);
        for (int x = 0; x < 9; ++x) {
            // With two rows counted from the bottom, index 1 is the top row.
            ASSERT_EQ(picture.SetIndex(x, 1, x == 8 ? 0 : c.entries - 1), 1);  // top row white but the last
            ASSERT_EQ(picture.SetIndex(x, 0, 0), 1);
        }
        // The preview no longer borrows the source's palette: white is 255, not the
        // nearest palette entry.
        const auto preview = Preview(picture, Depth::kGray4, Halftone::kNone, 1.2f);
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->GetPalette(), nullptr);
        EXPECT_EQ(preview->GetDepth(), 8);
        EXPECT_EQ(preview->GetColorType(), 4);
        for (int x = 0; x < 9; ++x) {
            // The 8-bit preview stores grays directly: 255 for white and 0 for black.
            EXPECT_EQ(preview->GetIndex(x, 1), x == 8 ? 0 : 255) << x;
            EXPECT_EQ(preview->GetIndex(x, 0), 0) << x;
        }
        EXPECT_EQ(picture.GetIndex(0, 1), c.entries - 1);  // the source is only read

        const Converted out = ConvertToFile(picture, Depth::kGray4, Halftone::kNone, Compression::kNone, 1.2f);
        // 9 pixels at 2 bits in rows of 16: the black ninth pixel in the top bits of byte 2.
        EXPECT_EQ(out.image.pixels, (Bytes{0x00, 0x00, 0xC0, 0x00, 0xFF, 0xFF, 0xC0, 0x00}));
    }
}

TEST(ConvertPicture, PacksRowsAndPadding)
{
    const Rgb black{0, 0, 0};
    const Rgb white{255, 255, 255};
    struct Case {
        const char* name;
        Depth depth;
        int width;
        std::function<Rgb(int x)> colour;
        int paddedWidth;
        Bytes row;
    };
    // Every row pads to two bytes. Ten black pixels at 1 bit give FF C0. In the 2-bit case, levels
    // 0 to 3 complemented are 3, 2, 1, 0, so 11 10 01 00 = E4. In the 4-bit case, grays 0, 85, 170
    // and 255 are levels 0, 5, 10 and 15, stored as F, A, 5 and 0.
    const Case cases[] = {
        {"1 pixel at 1 bit", Depth::kBlackWhite, 1, [&](int) { return black; }, 16, {0x80, 0x00}},
        {"1 pixel at 2 bits", Depth::kGray4, 1, [&](int) { return black; }, 8, {0xC0, 0x00}},
        {"1 pixel at 4 bits", Depth::kGray16, 1, [&](int) { return black; }, 4, {0xF0, 0x00}},
        {"10 pixels at 1 bit", Depth::kBlackWhite, 10, [&](int) { return black; }, 16, {0xFF, 0xC0}},
        {"3 pixels at 4 bits", Depth::kGray16, 3, [&](int) { return black; }, 4, {0xFF, 0xF0}},
        {"first pixel in the high bits", Depth::kBlackWhite, 16,
         [&](int x) { return x % 2 == 0 ? black : white; }, 16, {0xAA, 0xAA}},
        {"2-bit levels complemented", Depth::kGray4, 8,
         [&](int x) { const std::uint8_t v = static_cast<std::uint8_t>(85 * (x % 4)); return Rgb{v, v, v}; }, 8,
         {0xE4, 0xE4}},
        {"4-bit nibbles", Depth::kGray16, 4,
         [&](int x) { const std::uint8_t v = static_cast<std::uint8_t>(17 * (x * 5)); return Rgb{v, v, v}; }, 4,
         {0xFA, 0x50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three rows: top and bottom as the case says, the middle row white.
        const CImageObject picture = MakeRgbPicture(c.width, 3, [&](int x, int y) { return y == 1 ? white : c.colour(x); });
        const Converted out = ConvertToFile(picture, c.depth, Halftone::kNone, Compression::kNone);
        EXPECT_EQ(out.image.width, c.paddedWidth);
        EXPECT_EQ(out.image.height, 3);
        // Expected rows in order: the case's row, a zero row of the same length for the white
        // middle row, then the case's row again.
        Bytes expected = c.row;
        expected.insert(expected.end(), c.row.size(), 0);
        expected.insert(expected.end(), c.row.begin(), c.row.end());
        EXPECT_EQ(out.image.pixels, expected);
    }
}

TEST(ConvertPicture, TopRowComesFirst)
{
    const CImageObject picture = MakeRgbPicture(16, 4, [](int, int y) {
        const std::uint8_t v = y == 0 ? 0 : 255;
        return Rgb{v, v, v};
    });
    const Converted out = ConvertToFile(picture, Depth::kBlackWhite, Halftone::kNone, Compression::kNone);
    // Sixteen pixels at 1 bit are two bytes a row. The black top row comes first as FF FF,
    // followed by three white rows of zeros.
    EXPECT_EQ(out.image.pixels, (Bytes{0xFF, 0xFF, 0, 0, 0, 0, 0, 0}));
}

TEST(ConvertPicture, BlackAndWhiteUnderEveryMethod)
{
    for (const Depth depth : {Depth::kBlackWhite, Depth::kGray4, Depth::kGray16}) {
        for (const Halftone halftone : {Halftone::kNone, Halftone::kOrdered, Halftone::kErrorDiffusion}) {
            SCOPED_TRACE(testing::Message() << "depth " << static_cast<int>(depth) << " halftone "
                                            << static_cast<int>(halftone));
            // 13 pixels wide: the last byte of each row is only partly picture.
            const Converted black = ConvertToFile(Uniform(13, 5, 0), depth, halftone, Compression::kNone);
            // 1, 2 or 4 bits, as the decoded record reports.
            const int bits = black.image.bitsPerPixel;
            for (int row = 0; row < 5; ++row) {
                for (int x = 0; x < black.image.width; ++x)
                    EXPECT_EQ(ImageRecordValue(black.image, x, row), x < 13 ? (1 << bits) - 1 : 0);
            }
            if (halftone == Halftone::kOrdered && depth == Depth::kBlackWhite)
                continue;  // the ordered matrix darkens one white pixel in 16 at 2 levels
            const Converted white = ConvertToFile(Uniform(13, 5, 255), depth, halftone, Compression::kNone);
            // White stores as zero in every byte, padding included.
            EXPECT_EQ(white.image.pixels, Bytes(white.image.pixels.size(), 0));
        }
    }
}

// The original entry point stores the title's bytes as given (Windows-1252 already), while
// the staged conversion takes UTF-8: both store 0xE9 for an acute e.
TEST(ConvertImage, TitleBytesAreStoredAsGivenWhileOptionsTakeUtf8)
{
    const CImageObject picture = Uniform(8, 4, 100);
    const TempDir dir;
    int outcome = -99;
    // The file-mode call returns nullptr and reports through outcome. The title is passed as
    // single-byte 0xE9.
    EXPECT_EQ(ConvertImage(kDepthGray4, picture, dir.Path("old.pdb").c_str(), "Caf\xE9", kCompressNone, kDitherNone,
                           1.2f, &outcome),
              nullptr);
    ASSERT_EQ(outcome, kConvertWritten);
    const Bytes legacy = ReadBytes(dir.Path("old.pdb"));
    // The record begins at byte 88 of the file, and its header takes 58 bytes.
    ASSERT_GE(legacy.size(), 88u + 58u);
    // Reading as a C string stops at the first zero byte, so only the title bytes are compared, at
    // the start of the record.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(legacy.data() + 88)), "Caf\xE9");
    // The database name at the start of the file holds the same bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(legacy.data())), "Caf\xE9");

    ConvertOptions options;
    // UTF-8 C3 A9, which the staged conversion stores as the single byte 0xE9.
    options.title = "Caf\xC3\xA9";
    const Result<Bytes> database = ConvertPicture(picture, options, DatabaseTimeNow());
    ASSERT_TRUE(database.Ok());
    const Bytes& file = database.Value();
    ASSERT_GE(file.size(), 88u + 58u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data())), "Caf\xE9");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 88)), "Caf\xE9");
}

TEST(ConvertPicture, RecordHeaderFields)
{
    const std::string title(40, 'q');
    struct Case { Depth depth; std::uint8_t depthCode; int paddedWidth; };
    // 299 pixels pad to 304 at 1 and 2 bits (a multiple of 16 and of 8) and to 300 at 4 bits. 304
    // is 0x0130, so byte 54 is 1 and byte 55 is 0x30.
    const Case cases[] = {{Depth::kBlackWhite, 0xFF, 304}, {Depth::kGray4, 0x00, 304}, {Depth::kGray16, 0x7F, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.depth));
        const CImageObject picture = MakeRgbPicture(299, 258, [](int x, int y) {
            const std::uint8_t v = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
            return Rgb{v, v, v};
        });
        const Converted out =
            ConvertToFile(picture, c.depth, Halftone::kErrorDiffusion, Compression::kNone, 1.2f, title.c_str());
        ASSERT_GE(out.record.size(), 58u);
        const Bytes& r = out.record;
        // The record's first 32 bytes are all title with no terminator, while the name keeps only
        // 31 characters.
        EXPECT_EQ(std::string(r.begin(), r.begin() + 32), std::string(32, 'q'));
        // Compression kNone as stored, since none was asked for.
        EXPECT_EQ(r[32], 0);
        EXPECT_EQ(r[33], c.depthCode);
        EXPECT_EQ(Bytes(r.begin() + 34, r.begin() + 50), Bytes(16, 0));
        EXPECT_EQ(Bytes(r.begin() + 50, r.begin() + 54), Bytes(4, 0xFF));
        EXPECT_EQ(r[54], c.paddedWidth >> 8);
        EXPECT_EQ(r[55], c.paddedWidth & 0xFF);
        EXPECT_EQ(r[56], 0x01);
        EXPECT_EQ(r[57], 0x02);
        // The database name is the title's first 31 characters and a zero byte.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.file.data())), std::string(31, 'q'));
        // File size is 88, plus 58, plus the packed pixels. At 1 bit that is 304 x 258 / 8 = 9804
        // pixel bytes.
        EXPECT_EQ(out.file.size(), 88u + 58u + static_cast<std::size_t>(c.paddedWidth * 258 * out.image.bitsPerPixel / 8));
    }
}

TEST(ConvertPicture, CompressesOnlyWhenTheRecordGetsShorter)
{
    // A fixed-seed linear congruential generator whose top byte gives each gray, so the noisy
    // picture is the same every run and has no runs or repeats for compression to use.
    const Bytes noise = [] {
        Bytes values(64 * 16);
        std::uint32_t state = 12345;
        for (std::uint8_t& v : values) {
            state = state * 1103515245u + 12345u;
            v = static_cast<std::uint8_t>(state >> 24);
        }
        return values;
    }();
    const CImageObject noisy = MakeRgbPicture(64, 16, [&](int x, int y) {
        // One value per pixel, indexed y * 64 + x over the 1024 values.
        const std::uint8_t v = noise[static_cast<std::size_t>(y * 64 + x)];
        return Rgb{v, v, v};
    });
    const CImageObject flat = Uniform(64, 16, 0);
    struct Case {
        const char* name;
        const CImageObject* picture;
        int width;
        Compression compression;
        Compression storedCompression;
    };
    // A 32-pixel black row is 4 bytes of FF, which RLE makes 2; a 16-pixel one is 2 bytes
    // of FF, which RLE leaves at 2: not shorter, so kept raw.
    const CImageObject row32 = Uniform(32, 1, 0);
    const CImageObject row16 = Uniform(16, 1, 0);
    const Case cases[] = {
        {"rle on a flat picture", &flat, 64, Compression::kRle, Compression::kRle},
        {"lz77 on a flat picture", &flat, 64, Compression::kLz77, Compression::kLz77},
        {"rle on noise", &noisy, 64, Compression::kRle, Compression::kNone},
        {"lz77 on noise", &noisy, 64, Compression::kLz77, Compression::kNone},
        {"rle 4 bytes to 2", &row32, 32, Compression::kRle, Compression::kRle},
        {"rle 2 bytes to 2", &row16, 16, Compression::kRle, Compression::kNone},
        {"lz77 2 bytes to 5", &row16, 16, Compression::kLz77, Compression::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The uncompressed conversion is the reference for length and pixels.
        const Converted raw = ConvertToFile(*c.picture, Depth::kBlackWhite, Halftone::kNone, Compression::kNone);
        const Converted out = ConvertToFile(*c.picture, Depth::kBlackWhite, Halftone::kNone, c.compression);
        ASSERT_GE(out.record.size(), 58u);
        // Byte 32 holds the compression actually used, which falls back to kNone when the
        // compressed form would not be shorter.
        EXPECT_EQ(out.record[32], static_cast<int>(c.storedCompression));
        if (c.storedCompression == Compression::kRle || c.storedCompression == Compression::kLz77) {
            // A compressed record must be strictly shorter and must decode to the same pixels as
            // the raw one.
            EXPECT_LT(out.record.size(), raw.record.size());
            EXPECT_EQ(out.image.pixels, raw.image.pixels);
        } else {
            // Raw pixels: the same record as without compression but for byte 32.
            Bytes expected = raw.record;
            expected[32] = static_cast<std::uint8_t>(c.storedCompression);
            EXPECT_EQ(out.record, expected);
        }
    }
}

// A compression code outside the list used to reach header byte 32, giving a database no
// reader can decode while the conversion reported success.
TEST(ConvertImage, RefusesACompressionOutsideTheList)
{
    const TempDir dir;
    const CImageObject picture = Uniform(16, 4, 90);
    const std::string path = dir.Path("old.pdb");
    // A file already at the path, so the test can see that a refused conversion leaves it
    // unchanged.
    WriteBytes(path, Bytes{1, 2, 3});
    for (const int compression : {-1, 3, 7, 255}) {
        SCOPED_TRACE(compression);
        int outcome = -99;
        // In file mode the call returns nullptr and reports kConvertInvalidOptions through
        // outcome.
        EXPECT_EQ(ConvertImage(kDepthGray4, picture, path.c_str(), "t", compression, kDitherDiffusion, 1.2f, &outcome),
                  nullptr);
        EXPECT_EQ(outcome, kConvertInvalidOptions);
        EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 3})) << "the old file stays";
        // The preview never used the compression, and still does not.
        EXPECT_NE(ConvertImage(kDepthGray4, picture, nullptr, nullptr, compression, kDitherDiffusion, 1.2f), nullptr);
    }
}

// From the file to the record as the front ends go: LoadPictureFor, then ConvertPicture and
// ConvertToPreview. Whatever kind of file holds the grays (24-bit or palette BMP, gray or
// colour PNG, or a picture made in memory), the record and the preview hold the levels that
// halftoning the gamma-corrected grays gives.
TEST(ConvertPicture, LevelsMatchHalftoningTheGrayPicture)
{
    const int width = 37;
    const int height = 23;
    // x * 255 / 36 spans 0 to 255 across the 37 columns, and y * 11 shifts each row, wrapping at
    // 256. For example, x = 36, y = 1 gives (255 + 11) % 256 = 10.
    const auto gray = [](int x, int y) { return static_cast<std::uint8_t>((x * 255 / 36 + y * 11) % 256); };
    const auto grayRgb = [&](int x, int y) {
        const std::uint8_t v = gray(x, y);
        return Rgb{v, v, v};
    };
    std::vector<Rgb> ramp;
    for (int i = 0; i < 256; ++i)
        ramp.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)});
    // Each pixel gets PngChannels(colorType) samples, all the same gray. PNG colour type 0 is
    // grayscale and 2 is RGB, so both store the same grays.
    const auto png = [&](int colorType) {
        PngImage image;
        image.width = width;
        image.height = height;
        image.colorType = colorType;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                image.samples.insert(image.samples.end(), static_cast<std::size_t>(PngChannels(colorType)), gray(x, y));
        }
        return EncodePng(image);
    };
    const TempDir dir;
    // An empty file means the picture is built in memory, bypassing LoadPictureFor.
    struct Source { const char* name; Bytes file; };  // no file: the picture is made in memory
    const std::vector<Source> sources = {
        {"in memory", {}},
        {"gray.bmp", MakeBmp24(width, height, grayRgb)},
        {"palette.bmp", MakeBmp8(width, height, ramp, gray)},
        {"gray.png", png(0)},
        {"colour.png", png(2)},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        std::unique_ptr<CImageObject> picture;
        if (source.file.empty()) {
            picture = std::make_unique<CImageObject>();
            picture->Create(width, height, 24, -1);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(picture->SetRGB(x, height - 1 - y, gray(x, y), gray(x, y), gray(x, y)), 1);
            }
        } else {
            ASSERT_TRUE(WriteBytes(dir.Path(source.name), source.file));
            // Loaded with default options, as the front ends load before converting.
            Result<std::unique_ptr<CImageObject>> loaded = LoadPictureFor(dir.Path(source.name), ConvertOptions{});
            ASSERT_TRUE(loaded.Ok()) << FailureText(loaded.Error());
            picture = std::move(loaded.Value());
        }
        ASSERT_EQ(picture->GetWidth(), width);
        ASSERT_EQ(picture->GetHeight(), height);
        for (const Depth depth : {Depth::kBlackWhite, Depth::kGray4, Depth::kGray16}) {
            for (const Halftone halftone : {Halftone::kNone, Halftone::kOrdered, Halftone::kErrorDiffusion}) {
                SCOPED_TRACE(testing::Message() << "depth " << static_cast<int>(depth) << " halftone "
                                                << static_cast<int>(halftone));
                const int levels = LevelsOf(depth);
                // The oracle's levels for each pixel, top row first, indexed y * width + x like
                // ShownLevels and ImageRecordValue.
                const std::vector<int> expected = ExpectedLevels(width, height, gray, static_cast<int>(depth),
                                                                 static_cast<int>(halftone), 1.2f);

                // LZ77 so that the decode path is part of what must agree with the oracle.
                const Converted out = ConvertToFile(*picture, depth, halftone, Compression::kLz77, 1.2f);
                const auto preview = Preview(*picture, depth, halftone, 1.2f);
                ASSERT_NE(preview, nullptr);
                const std::vector<int> shown = ShownLevels(*preview, levels);
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        const int level = expected[static_cast<std::size_t>(y * width + x)];
                        // The record stores the level complemented: at 4 levels, oracle level 0 is
                        // value 3 and level 3 is value 0.
                        ASSERT_EQ(ImageRecordValue(out.image, x, y), levels - 1 - level) << x << "," << y;
                        ASSERT_EQ(shown[static_cast<std::size_t>(y * width + x)], level) << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(ConvertPicture, RefusesWhatTheHeaderCannotHold)
{
    struct Case { Depth depth; int width; int height; };
    // Each case is one past a limit checked in FitsTheRecordHeader.
    const Case cases[] = {{Depth::kBlackWhite, 65521, 1}, {Depth::kGray16, 65533, 1}, {Depth::kGray4, 1, 65536}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        CImageObject picture;
        picture.Create(c.width, c.height, 8, 4);
        const Result<Bytes> database =
            ConvertPicture(picture, OptionsOf(c.depth, Halftone::kNone, Compression::kRle, 1.0f, "big"), 0);
        ASSERT_FALSE(database.Ok());
        EXPECT_EQ(database.Error().refusal, Refusal::kTooLarge);
    }
    // The widest picture that still fits is written.
    CImageObject widest;
    widest.Create(65520, 1, 8, 4);
    // 65520 is already a multiple of 16, so the stored width equals the picture's width.
    const Converted out = ConvertToFile(widest, Depth::kBlackWhite, Halftone::kNone, Compression::kRle);
    EXPECT_EQ(out.image.width, 65520);
}

// A database that cannot be written is reported and replaces nothing; a picture without
// pixels gives no database and no preview.
TEST(ConvertPicture, ReportsAFileThatCannotBeWritten)
{
    const TempDir dir;
    // A plain file named "plain", so "plain/out.pdb" has a file where a folder is needed, and
    // "folder" is a directory a file cannot replace.
    WriteBytes(dir.Path("plain"), Bytes{1});
    std::filesystem::create_directory(dir.Path("folder"));
    const CImageObject picture = Uniform(8, 8, 100);
    const ConvertOptions options = OptionsOf(Depth::kGray4, Halftone::kErrorDiffusion, Compression::kRle, 1.2f, "x");
    for (const std::string& path : {dir.Path("plain/out.pdb"), dir.Path("folder")}) {
        SCOPED_TRACE(path);
        const Result<Bytes> database = ConvertPicture(picture, options, DatabaseTimeNow());
        ASSERT_TRUE(database.Ok());
        const AtomicWriteResult written = WriteFileReplacing(path, database.Value().data(), database.Value().size());
        EXPECT_FALSE(written.Written());
        // A failed write carries a non-empty reason for the front end to show.
        EXPECT_FALSE(written.Reason().empty());
    }
    // Neither the directory nor the plain file is disturbed by the failed writes.
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("folder")));
    EXPECT_EQ(ReadBytes(dir.Path("plain")), Bytes{1});

    const CImageObject empty;
    const Result<Bytes> nothing = ConvertPicture(empty, options, 0);
    ASSERT_FALSE(nothing.Ok());
    // A picture without pixels is refused as kWriteFailed, not as a separate refusal.
    EXPECT_EQ(nothing.Error().refusal, Refusal::kWriteFailed);
    EXPECT_EQ(ConvertToPreview(empty, options), nullptr);
}

// The old entry's file mode reports a picture without pixels as a failed write, and writes
// nothing.
TEST(ConvertImage, WritesNothingForAPictureWithoutPixels)
{
    const TempDir dir;
    const CImageObject empty;
    int outcome = -99;
    // In file mode with a pixel-less picture the call returns nullptr and writes no file.
    EXPECT_EQ(ConvertImage(kDepthGray4, empty, dir.Path("e.pdb").c_str(), "x", kCompressRle, kDitherDiffusion, 1.2f,
                           &outcome),
              nullptr);
    EXPECT_EQ(outcome, kConvertWriteFailed);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("e.pdb")));
}

TEST(ConvertPicture, ParallelConversionsMatchASingleOne)
{
    const CImageObject picture = MakeRgbPicture(200, 150, [](int x, int y) {
        return Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y * 3 % 256), static_cast<std::uint8_t>((x ^ y) & 0xFF)};
    });
    const TempDir dir;
    // Every thread converts the same shared picture with the same options; only the output name
    // differs.
    const auto convert = [&](const std::string& name, Compression compression) {
        EXPECT_TRUE(WriteDatabase(picture, OptionsOf(Depth::kGray16, Halftone::kErrorDiffusion, compression, 1.2f, "same"),
                                  dir.Path(name)));
    };
    for (const Compression compression : {Compression::kRle, Compression::kLz77}) {
        SCOPED_TRACE(static_cast<int>(compression));
        // A single conversion, run before any threads, as the reference for each compression.
        convert("alone.pdb", compression);
        const Bytes alone = ReadBytes(dir.Path("alone.pdb"));
        std::vector<std::thread> threads;
        // Four threads each write their own file three times, so a file's final bytes come from
        // its thread's last round.
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] {
                for (int round = 0; round < 3; ++round)
                    convert("t" + std::to_string(i) + ".pdb", compression);
            });
        for (std::thread& thread : threads)
            thread.join();
        for (int i = 0; i < 4; ++i) {
            // The dates may differ by a second; everything after them must be identical.
            const Bytes together = ReadBytes(dir.Path("t" + std::to_string(i) + ".pdb"));
            ASSERT_EQ(together.size(), alone.size());
            // Bytes from 48 on, the whole record included, must equal the lone conversion's.
            EXPECT_TRUE(std::equal(alone.begin() + 48, alone.end(), together.begin() + 48)) << i;
        }
    }
}

// The old entry is the typed calls under numbers: the same bytes, and the size guard the
// dialog always applied before calling it.
TEST(ConvertImage, OldEntryGivesTheTypedCallsBytesAndGuard)
{
    const TempDir dir;
    const CImageObject picture = MakeRgbPicture(45, 30, [](int x, int y) {
        return Rgb{static_cast<std::uint8_t>(x * 5), static_cast<std::uint8_t>(y * 8), 60};
    });
    // The three numeric codes each map to a Compression, so dereferencing CompressionFromInt below
    // is valid.
    for (const int compression : {kCompressNone, kCompressRle, kCompressLz77}) {
        SCOPED_TRACE(compression);
        int outcome = -99;
        const std::string path = dir.Path("old.pdb");
        (void)ConvertImage(kDepthGray16, picture, path.c_str(), "same", compression, kDitherOrdered, 0.8f, &outcome);
        ASSERT_EQ(outcome, kConvertWritten);
        const Converted typed = ConvertToFile(picture, Depth::kGray16, Halftone::kOrdered, *CompressionFromInt(compression),
                                              0.8f, "same");
        const Bytes old = ReadBytes(path);
        // The dates may differ by a second; everything after them must be identical.
        ASSERT_EQ(old.size(), typed.file.size());
        // The old entry and the typed calls must agree from byte 48 on.
        EXPECT_TRUE(std::equal(old.begin() + 48, old.end(), typed.file.begin() + 48));
    }
    CImageObject guarded;
    // 257 x 510 at 2 bits is inside the header limits tested above. The kConvertTooLarge below
    // therefore comes from the entry's own guard.
    guarded.Create(257, 510, 8, 4);
    int outcome = -99;
    (void)ConvertImage(kDepthGray4, guarded, dir.Path("guarded.pdb").c_str(), "g", kCompressRle, kDitherNone, 1.2f,
                       &outcome);
    EXPECT_EQ(outcome, kConvertTooLarge);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("guarded.pdb")));
    // The preview has no guard.
    EXPECT_NE(ConvertImage(kDepthGray4, guarded, nullptr, nullptr, kCompressRle, kDitherNone, 1.2f), nullptr);
}
