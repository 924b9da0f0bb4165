#include "image/jpeg_decoder.h"

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/image_limits.h"
#include "support/fixtures/image_writers.h"
#include "support/read_file.h"
#include "support/test_env.h"

namespace {

// Writes the bytes to a file and reads them into `image`.
int ReadBytes(CJpegImage& image, const TempDir& dir, const std::vector<std::uint8_t>& bytes)
{
    const std::string path = dir.Path("picture.jpg");
    WriteBytes(path, bytes);
    return ReadFile(image, path);
}

void ExpectEmpty(const CJpegImage& image)
{
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 0);
    EXPECT_EQ(image.HasStore(), 0);
    EXPECT_EQ(image.GetPalette(), nullptr);
}

// Gray levels that rise by 4 a row from 20 at the top; smooth, so quality 100 keeps them.
std::vector<std::uint8_t> GrayRamp(int width, int height)
{
    EXPECT_LE(height, 50);
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            samples.push_back(static_cast<std::uint8_t>(20 + 4 * y));
    return samples;
}

// A picture of four flat 16 x 16 quarters, in the order top-left, top-right,
// bottom-left, bottom-right; `sample` gives the stored samples of each quarter's colour.
std::vector<std::uint8_t> Quarters(const std::vector<std::vector<std::uint8_t>>& colours)
{
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const std::vector<std::uint8_t>& colour = colours[(y / 16) * 2 + x / 16];
            samples.insert(samples.end(), colour.begin(), colour.end());
        }
    }
    return samples;
}

// A busy colour picture, so that the quantiser has more colours to choose from than it keeps.
std::vector<std::uint8_t> Busy(int width, int height)
{
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            samples.push_back(static_cast<std::uint8_t>(x * 255 / width));
            samples.push_back(static_cast<std::uint8_t>(y * 255 / height));
            samples.push_back(static_cast<std::uint8_t>((x * y) % 256));
        }
    }
    return samples;
}

// Offset of the height field of the first start-of-frame marker.
std::size_t FrameSizeOffset(const std::vector<std::uint8_t>& jpeg)
{
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC1 || jpeg[i + 1] == 0xC2))
            return i + 5;
    }
    ADD_FAILURE() << "no frame header";
    return 0;
}

std::vector<std::uint8_t> WithFrameSize(std::vector<std::uint8_t> jpeg, int width, int height)
{
    const std::size_t at = FrameSizeOffset(jpeg);
    jpeg[at] = static_cast<std::uint8_t>(height >> 8);
    jpeg[at + 1] = static_cast<std::uint8_t>(height);
    jpeg[at + 2] = static_cast<std::uint8_t>(width >> 8);
    jpeg[at + 3] = static_cast<std::uint8_t>(width);
    return jpeg;
}

TEST(JpegImage, GrayscaleFileGivesGrayRampPictureTopRowLast)
{
    TempDir dir;
    CJpegImage image;
    ASSERT_EQ(ReadBytes(image, dir, EncodeJpeg(100, 50, JpegColour::Gray, GrayRamp(100, 50), {.quality = 100})), 1);
    EXPECT_EQ(image.GetWidth(), 100);
    EXPECT_EQ(image.GetHeight(), 50);
    EXPECT_EQ(image.GetDepth(), 8);
    EXPECT_EQ(image.GetColorType(), 3);
    ASSERT_NE(image.GetPalette(), nullptr);
    ASSERT_EQ(image.GetPalette()->GetEntryCount(), 256);
    for (int i = 0; i < 256; ++i) {
        const auto level = static_cast<std::uint8_t>(i);
        EXPECT_EQ(image.GetPalette()->GetEntries()[i], (PaletteEntry{level, level, level})) << i;
    }
    for (int top = 0; top < 50; ++top) {
        for (int x : {0, 37, 99})
            EXPECT_NEAR(image.GetIndex(x, 49 - top), 20 + 4 * top, 2) << "x " << x << " row from top " << top;
    }
}

TEST(JpegImage, ColourFilesGiveAtMost128ColoursCloseToTheOriginal)
{
    // Red, green, blue and black quarters, stored in each colour space.
    const std::vector<std::vector<std::uint8_t>> rgb = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
    const std::vector<std::vector<std::uint8_t>> inks = {{0, 255, 255, 0}, {255, 0, 255, 0}, {255, 255, 0, 0}, {0, 0, 0, 255}};
    std::vector<std::vector<std::uint8_t>> invertedInks = inks;
    for (std::vector<std::uint8_t>& colour : invertedInks)
        for (std::uint8_t& ink : colour)
            ink = static_cast<std::uint8_t>(255 - ink);
    struct Case {
        const char* name;
        JpegColour colour;
        std::vector<std::vector<std::uint8_t>> quarters;
        JpegOptions options;
    };
    const std::vector<Case> cases = {
        {"YCbCr", JpegColour::YCbCr, rgb, {}},
        {"RGB with the Adobe marker", JpegColour::Rgb, rgb, {}},
        {"progressive", JpegColour::YCbCr, rgb, {.progressive = true}},
        {"arithmetic coding", JpegColour::YCbCr, rgb, {.arithmetic = true}},
        {"CMYK without the Adobe marker", JpegColour::Cmyk, inks, {.adobeMarker = false}},
        {"Adobe CMYK, inverted inks", JpegColour::Cmyk, invertedInks, {}},
        {"Adobe YCCK, inverted inks", JpegColour::Ycck, invertedInks, {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CJpegImage image;
        ASSERT_EQ(ReadBytes(image, dir, EncodeJpeg(32, 32, c.colour, Quarters(c.quarters), c.options)), 1);
        EXPECT_EQ(image.GetWidth(), 32);
        EXPECT_EQ(image.GetHeight(), 32);
        EXPECT_EQ(image.GetDepth(), 8);
        EXPECT_EQ(image.GetColorType(), 3);
        ASSERT_NE(image.GetPalette(), nullptr);
        const int colours = image.GetPalette()->GetEntryCount();
        EXPECT_GT(colours, 0);
        EXPECT_LE(colours, 128);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_LT(image.GetIndex(x, y), colours) << x << ", " << y;
        // The middle of each quarter, away from the ringing at the edges.
        const int centres[4][2] = {{8, 23}, {24, 23}, {8, 7}, {24, 7}};
        for (int q = 0; q < 4; ++q) {
            std::uint8_t red = 0, green = 0, blue = 0;
            ASSERT_EQ(image.GetRGB(centres[q][0], centres[q][1], red, green, blue), 1);
            EXPECT_NEAR(red, rgb[q][0], 16) << "quarter " << q;
            EXPECT_NEAR(green, rgb[q][1], 16) << "quarter " << q;
            EXPECT_NEAR(blue, rgb[q][2], 16) << "quarter " << q;
        }
    }
}

TEST(JpegImage, ProgressiveFileGivesTheSamePictureAsBaseline)
{
    // Progressive coding only reorders the same quantised coefficients.
    TempDir dir;
    const std::vector<std::uint8_t> samples = Busy(64, 48);
    CJpegImage baseline, progressive;
    ASSERT_EQ(ReadBytes(baseline, dir, EncodeJpeg(64, 48, JpegColour::YCbCr, samples)), 1);
    ASSERT_EQ(ReadBytes(progressive, dir, EncodeJpeg(64, 48, JpegColour::YCbCr, samples, {.progressive = true})), 1);
    ASSERT_NE(baseline.GetPalette(), nullptr);
    ASSERT_NE(progressive.GetPalette(), nullptr);
    EXPECT_EQ(baseline.GetPalette()->GetEntryCount(), 128);
    EXPECT_EQ(baseline.GetPalette()->GetEntries(), progressive.GetPalette()->GetEntries());
    EXPECT_EQ(baseline.GetInfo(), progressive.GetInfo());
}

// A gray file is decoded row by row, so the rows before the cut stay; the colour quantiser
// reads the whole file before the first row, so a cut colour file fails before the picture
// exists.
TEST(JpegImage, FileCutInItsImageDataKeepsTheRowsReadSoFar)
{
    struct Case {
        const char* name;
        JpegColour colour;
        std::vector<std::uint8_t> samples;
    };
    const std::vector<Case> cases = {
        {"gray", JpegColour::Gray, GrayRamp(64, 48)},
        {"colour", JpegColour::YCbCr, Busy(64, 64)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int height = static_cast<int>(c.samples.size()) / (c.colour == JpegColour::Gray ? 64 : 3 * 64);
        std::vector<std::uint8_t> jpeg = EncodeJpeg(64, height, c.colour, c.samples, {.quality = 100});
        jpeg.resize(jpeg.size() * 2 / 3);
        CJpegImage image;
        EXPECT_EQ(ReadBytes(image, dir, jpeg), 0);
        if (c.colour == JpegColour::Gray) {
            EXPECT_EQ(image.GetWidth(), 64);
            EXPECT_EQ(image.GetHeight(), height);
            ASSERT_EQ(image.HasStore(), 1);
            EXPECT_NE(image.GetPalette(), nullptr);
            EXPECT_NEAR(image.GetIndex(10, height - 1), 20, 2) << "the top row was read";
            EXPECT_EQ(image.GetIndex(10, 0), 0) << "the bottom row was never read";
        } else {
            EXPECT_EQ(image.GetWidth(), 0);
            EXPECT_EQ(image.HasStore(), 0);
        }
    }
}

// A progressive gray file whose frame claims width x height and whose first scan holds 8
// zero bytes of data before the end marker, behind `commentBytes` bytes of comment
// segments: libjpeg would fill a coefficient buffer for the whole frame with zeros.
std::vector<std::uint8_t> ProgressiveClaiming(int width, int height, int commentBytes)
{
    std::vector<std::uint8_t> jpeg =
        WithFrameSize(EncodeJpeg(16, 16, JpegColour::Gray, GrayRamp(16, 16), {.progressive = true}), width, height);
    for (std::size_t i = 2; i + 4 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            const std::size_t length = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
            jpeg.resize(i + 2 + length);
            jpeg.insert(jpeg.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xD9});
            break;
        }
    }
    std::vector<std::uint8_t> comments;
    for (int left = commentBytes; left > 0;) {
        const int chunk = left < 65533 ? left : 65533;
        comments.insert(comments.end(), {0xFF, 0xFE, static_cast<std::uint8_t>((chunk + 2) >> 8),
                                         static_cast<std::uint8_t>(chunk + 2)});
        comments.insert(comments.end(), static_cast<std::size_t>(chunk), 'c');
        left -= chunk;
    }
    jpeg.insert(jpeg.begin() + 2, comments.begin(), comments.end());
    return jpeg;
}

// A progressive file costs a coefficient buffer for its whole frame however little data it
// holds, so the frame it may claim follows its size: 4 megapixels free, then 128 pixels for
// each byte. A baseline file is decoded a row of blocks at a time and has no such budget.
TEST(JpegImage, ProgressiveFramesAreHeldToTheFileSize)
{
    TempDir dir;
    std::vector<std::uint8_t> smooth;
    for (int y = 0; y < 1800; ++y)
        for (int x = 0; x < 2400; ++x)
            smooth.push_back(static_cast<std::uint8_t>((x * 7 + y * 3 + (x * y) % 29) % 256));
    struct Case { const char* name; std::vector<std::uint8_t> bytes; int width; int height; int loads; };
    const std::vector<Case> cases = {
        {"4 megapixels in a few hundred bytes", ProgressiveClaiming(2048, 2048, 0), 2048, 2048, 1},
        {"a little over 4 megapixels in a few hundred bytes", ProgressiveClaiming(2100, 2100, 0), 2100, 2100, 0},
        {"the same with 2 KB more of the file", ProgressiveClaiming(2100, 2100, 2000), 2100, 2100, 1},
        {"16384 x 16384 in a few hundred bytes", ProgressiveClaiming(16384, 16384, 0), 16384, 16384, 0},
        {"16384 x 16384 with 64 KB more", ProgressiveClaiming(16384, 16384, 65533), 16384, 16384, 0},
        {"a whole progressive picture of 4.3 megapixels",
         EncodeJpeg(2400, 1800, JpegColour::Gray, smooth, {.quality = 75, .progressive = true}), 2400, 1800, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int minSide : {0, 160}) {
            CJpegImage image;
            image.SetLoadSize(minSide, minSide);
            EXPECT_EQ(ReadBytes(image, dir, c.bytes), c.loads) << c.bytes.size() << " bytes";
            if (c.loads) {
                // 0 x 0 reads the whole picture.
                const int scale = minSide == 0 ? 1 : JpegScaleDenominator(c.width, c.height, minSide, minSide);
                EXPECT_EQ(image.GetWidth(), (c.width + scale - 1) / scale);
                EXPECT_EQ(image.GetHeight(), (c.height + scale - 1) / scale);
            } else {
                ExpectEmpty(image);
            }
        }
    }
    // The baseline file of the same claim is read a row of blocks at a time: its data run
    // out at once, which ends the read.
    CJpegImage image;
    image.SetLoadSize(160, 160);
    EXPECT_EQ(ReadBytes(image, dir, JpegClaiming(16384, 16384)), 0);
}

TEST(JpegImage, DamagedOrRefusedFilesLeaveAnEmptyPicture)
{
    TempDir dir;
    const std::vector<std::uint8_t> good = EncodeJpeg(32, 32, JpegColour::YCbCr, Busy(32, 32));
    const std::vector<std::uint8_t> twoChannel(2 * 16 * 16, 100);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"empty file", {}},
        {"not a JPEG file", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}},
        {"cut before the frame header", std::vector<std::uint8_t>(good.begin(), good.begin() + 20)},
        {"cut inside the frame header", std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(FrameSizeOffset(good) + 2))},
        {"two channels: no colours to show", EncodeJpeg(16, 16, JpegColour::TwoChannel, twoChannel)},
        {"more pixels than a picture may have", WithFrameSize(good, 65000, 65000)},
        {"just over the pixel limit", WithFrameSize(good, 16385, 16384)},
    };
    static_assert(std::int64_t{16385} * 16384 > kMaxImagePixels);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A picture read before must not survive a failed read.
        CJpegImage image;
        ASSERT_EQ(ReadBytes(image, dir, good), 1);
        EXPECT_EQ(ReadBytes(image, dir, c.bytes), 0);
        ExpectEmpty(image);
    }
    CJpegImage image;
    EXPECT_EQ(ReadFile(image, dir.Path("missing.jpg")), 0);
    ExpectEmpty(image);
}

TEST(JpegImage, ProgressiveFilesWithTooManyScansAreRefused)
{
    TempDir dir;
    const std::vector<std::uint8_t> samples = GrayRamp(16, 16);
    // 1 + 63 x 6 = 379 scans are read; 1 + 63 x 9 = 568 are more than any encoder writes.
    CJpegImage image;
    EXPECT_EQ(ReadBytes(image, dir, EncodeJpeg(16, 16, JpegColour::Gray, samples, {.scansPerCoefficient = 6})), 1);
    EXPECT_NEAR(image.GetIndex(3, 15), 20, 4);
    EXPECT_EQ(ReadBytes(image, dir, EncodeJpeg(16, 16, JpegColour::Gray, samples, {.scansPerCoefficient = 9})), 0);
    ExpectEmpty(image);
}

TEST(JpegImage, LibraryMessagesStayOffStandardError)
{
    TempDir dir;
    std::vector<std::uint8_t> cut = EncodeJpeg(32, 32, JpegColour::Gray, GrayRamp(32, 32));
    cut.resize(cut.size() - 40);
    CJpegImage image;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadBytes(image, dir, cut), 0);
    EXPECT_EQ(ReadBytes(image, dir, {0xFF, 0xD8, 0xFF, 0x01, 0x02}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace

TEST(JpegImage, ScaleChoiceIsTheSmallestThatCoversTheSize)
{
    struct Case {
        int width, height, minWidth, minHeight, denominator;
    };
    const std::vector<Case> cases = {
        {4000, 3000, 160, 120, 8},  // 500 x 375
        {4000, 3000, 320, 240, 8},
        {1000, 750, 160, 120, 4},   // 1/8 would give 125 x 94
        {400, 300, 160, 120, 2},
        {300, 200, 160, 107, 1},    // 1/2 would give 150 wide
        {1, 5000, 1, 160, 8},       // 1 x 625
        {17, 17, 3, 3, 8},          // sides round up: 3 x 3
        {17, 17, 4, 3, 4},
        {160, 120, 160, 120, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " for " << c.minWidth << " x " << c.minHeight);
        EXPECT_EQ(JpegScaleDenominator(c.width, c.height, c.minWidth, c.minHeight), c.denominator);
    }
}

TEST(JpegImage, ReducedReadCoversTheSizeInFullColour)
{
    TempDir dir;
    std::vector<std::uint8_t> colour;
    for (int i = 0; i < 200 * 120; ++i)
        colour.insert(colour.end(), {200, 100, 50});
    const std::vector<std::uint8_t> gray(200 * 120, 90);
    struct Case {
        const char* name;
        JpegColour space;
        const std::vector<std::uint8_t>& samples;
        int minWidth, minHeight, width, height;
    };
    const std::vector<Case> cases = {
        {"1/8", JpegColour::YCbCr, colour, 25, 15, 25, 15},
        {"1/4 (1/8 is a row short)", JpegColour::YCbCr, colour, 25, 16, 50, 30},
        {"1/2", JpegColour::Rgb, colour, 60, 40, 100, 60},
        {"whole", JpegColour::YCbCr, colour, 101, 1, 200, 120},
        {"gray 1/8", JpegColour::Gray, gray, 20, 10, 25, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CJpegImage image;
        image.SetLoadSize(c.minWidth, c.minHeight);
        ASSERT_EQ(ReadBytes(image, dir, EncodeJpeg(200, 120, c.space, c.samples, {.quality = 100})), 1);
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetHeight(), c.height);
        EXPECT_GE(image.GetWidth(), c.minWidth);
        EXPECT_GE(image.GetHeight(), c.minHeight);
        EXPECT_EQ(image.GetPalette(), nullptr);
        std::uint8_t red = 0, green = 0, blue = 0;
        ASSERT_EQ(image.GetRGB(c.width / 2, c.height / 2, red, green, blue), 1);
        if (c.space == JpegColour::Gray) {
            EXPECT_EQ(image.GetDepth(), 8);
            EXPECT_EQ(image.GetColorType(), 4);
            EXPECT_NEAR(image.GetIndex(c.width / 2, c.height / 2), 90, 2);
        } else {
            // Not the nearest of 128 palette colours: the colour itself, blue first in the store.
            EXPECT_EQ(image.GetDepth(), 24);
            EXPECT_NEAR(red, 200, 3);
            EXPECT_NEAR(green, 100, 3);
            EXPECT_NEAR(blue, 50, 3);
        }
    }
    // The request is the reader's until it is changed: 0 x 0 reads whole and quantised.
    CJpegImage image;
    image.SetLoadSize(25, 15);
    image.SetLoadSize(0, 0);
    ASSERT_EQ(ReadBytes(image, dir, EncodeJpeg(200, 120, JpegColour::YCbCr, colour)), 1);
    EXPECT_EQ(image.GetWidth(), 200);
    EXPECT_EQ(image.GetDepth(), 8);
    EXPECT_NE(image.GetPalette(), nullptr);
}

TEST(JpegImage, ReducedCmykReadGivesColours)
{
    TempDir dir;
    for (const bool adobe : {true, false}) {
        SCOPED_TRACE(adobe);
        // Inks as the file stores them: with the Adobe marker 255 is no ink.
        const std::uint8_t none = adobe ? 255 : 0;
        const std::uint8_t full = adobe ? 0 : 255;
        std::vector<std::uint8_t> inks;
        for (int i = 0; i < 64 * 32; ++i)
            inks.insert(inks.end(), {none, full, none, none});  // magenta
        CJpegImage image;
        image.SetLoadSize(16, 8);
        ASSERT_EQ(ReadBytes(image, dir, EncodeJpeg(64, 32, JpegColour::Cmyk, inks, {.quality = 100, .adobeMarker = adobe})), 1);
        EXPECT_EQ(image.GetWidth(), 16);
        EXPECT_EQ(image.GetDepth(), 24);
        std::uint8_t red = 0, green = 0, blue = 0;
        ASSERT_EQ(image.GetRGB(8, 4, red, green, blue), 1);
        EXPECT_GT(red, 240);
        EXPECT_LT(green, 15);
        EXPECT_GT(blue, 240);
    }
}
