#include "convert/fit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "convert/convert_image.h"
#include "convert/messages.h"
#include "convert/extension.h"
#include "image/heif_library.h"
#include "image/image_object.h"
#include "image/picture_info.h"
#include "image/row_sink.h"
#include "support/encoder_tools.h"
#include "support/fixtures/image_writers.h"
#include "support/read_file.h"
#include "support/test_env.h"

namespace {

// Mean of every channel of every pixel, as the bytes are.
double MeanLevel(const CImageObject& picture)
{
    double sum = 0;
    for (int y = 0; y < picture.GetHeight(); ++y) {
        for (int x = 0; x < picture.GetWidth(); ++x) {
            std::uint8_t red = 0, green = 0, blue = 0;
            EXPECT_EQ(picture.GetRGB(x, y, red, green, blue), 1);
            sum += red + green + blue;
        }
    }
    return sum / (3.0 * picture.GetWidth() * picture.GetHeight());
}

// 24-bit, or 8-bit gray levels, every pixel from `level(x, y)`.
void Fill(CImageObject& picture, int width, int height, bool gray, const std::function<int(int, int)>& level)
{
    picture.Create(width, height, gray ? 8 : 24, gray ? 4 : -1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int v = level(x, y);
            if (gray)
                (void)picture.SetIndex(x, y, v);
            else
                (void)picture.SetRGB(x, y, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                                     static_cast<std::uint8_t>(v));
        }
    }
}

// The colour at (x, y counted from the top) is within `tolerance` of the quadrant's.
void ExpectQuadrantColours(const CImageObject& picture, int tolerance)
{
    const int w = picture.GetWidth(), h = picture.GetHeight();
    for (const auto& [x, y] : {std::pair{w / 4, h / 4}, {3 * w / 4, h / 4}, {3 * w / 4, 3 * h / 4}, {w / 4, 3 * h / 4}}) {
        SCOPED_TRACE(testing::Message() << "at " << x << ", " << y);
        const Rgba expected = Quadrant(x, y, w, h);
        std::uint8_t red = 0, green = 0, blue = 0;
        ASSERT_EQ(picture.GetRGB(x, h - 1 - y, red, green, blue), 1);
        EXPECT_NEAR(red, expected.red, tolerance);
        EXPECT_NEAR(green, expected.green, tolerance);
        EXPECT_NEAR(blue, expected.blue, tolerance);
    }
}

// A 400 x 300 picture of quadrants encoded by `tool` into `name`; empty when the tool (or,
// for HEIF, libheif) is missing, with the reason in `missing`.
std::string EncodeQuadrants(const TempDir& dir, const std::string& name, std::string& missing)
{
    const bool heif = name.find(".heic") != std::string::npos;
    const std::string tool = heif ? "heif-enc" : "cwebp";
    if (!HaveTool(tool)) {
        missing = tool + " is not installed (Debian package " + (heif ? "libheif-examples)" : "webp)");
        return {};
    }
    if (heif && !HeifLibrary().Functions()) {
        missing = kHeifLibraryMissing;
        return {};
    }
    const std::string png = dir.Path(name + ".png");
    WriteRgbaPng(png, 400, 300, false, [](int x, int y) { return Quadrant(x, y, 400, 300); });
    const std::vector<std::string> arguments = heif ? std::vector<std::string>{"-q", "90", png, "-o", dir.Path(name)}
                                                    : std::vector<std::string>{"-quiet", "-q", "90", png, "-o", dir.Path(name)};
    EXPECT_TRUE(RunTool(tool, arguments)) << tool;
    return dir.Path(name);
}

}  // namespace

TEST(FitSize, ScalesDownKeepingTheAspectAndNeverEnlarges)
{
    struct Case {
        int width, height, boxWidth, boxHeight, fittedWidth, fittedHeight;
    };
    const std::vector<Case> cases = {
        {4000, 3000, 160, 160, 160, 120},
        {3000, 4000, 160, 160, 120, 160},
        {100, 50, 160, 160, 100, 50},
        {1, 5000, 160, 160, 1, 160},
        {5000, 1, 160, 160, 160, 1},
        {4000, 3000, 320, 320, 320, 240},
        {321, 3, 160, 160, 160, 1},        // 1.495 rounds to 1
        {320, 3, 160, 160, 160, 2},        // 1.5 rounds up
        {1000, 1000, 400, 300, 300, 300},  // the height limits
        {160, 161, 160, 160, 159, 160},
        {160, 160, 160, 160, 160, 160},
        {4000, 3000, 0, 0, 4000, 3000},    // no box
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " in " << c.boxWidth << " x " << c.boxHeight);
        const FittedSize fitted = FitSize(c.width, c.height, c.boxWidth, c.boxHeight);
        EXPECT_EQ(fitted.width, c.fittedWidth);
        EXPECT_EQ(fitted.height, c.fittedHeight);
    }
}

TEST(ResamplePicture, LineGratingComesOutAsLightAsHalfTheLightNotAsHalfTheCode)
{
    // Fine black-and-white lines look from afar like a gray of half their light: sRGB 188.
    // Averaging the codes instead would give 128. The larger picture is first shrunk 4 times
    // by area averaging, which must keep to linear light too.
    for (const auto& [gray, width, height] : {std::tuple{false, 333, 250}, {true, 333, 250}, {false, 1333, 1000},
                                              {true, 1333, 1000}}) {
        SCOPED_TRACE(testing::Message() << "gray " << gray << ", " << width << " x " << height);
        CImageObject grating, flat;
        Fill(grating, width, height, gray, [](int x, int) { return x % 2 == 0 ? 0 : 255; });
        Fill(flat, width, height, gray, [](int, int) { return 188; });
        CImageObject fittedGrating, fittedFlat;
        ASSERT_EQ(ResamplePicture(grating, 160, 120, fittedGrating), 1);
        ASSERT_EQ(ResamplePicture(flat, 160, 120, fittedFlat), 1);
        EXPECT_EQ(fittedGrating.GetWidth(), 160);
        EXPECT_EQ(fittedGrating.GetHeight(), 120);
        EXPECT_EQ(fittedGrating.GetColorType(), gray ? 4 : 2);
        const double lines = MeanLevel(fittedGrating);
        EXPECT_NEAR(lines, MeanLevel(fittedFlat), 4.0);
        EXPECT_GT(lines, 170.0);
    }
}

TEST(ResamplePicture, EveryKindOfPictureIsResampledByItsColours)
{
    // Left half one colour, right half another; the fitted picture keeps both halves.
    const std::uint8_t red[] = {200, 20}, green[] = {30, 220}, blue[] = {40, 60};
    struct Case {
        const char* name;
        int depth;
        bool palette;
    };
    const std::vector<Case> cases = {{"8-bit palette", 8, true}, {"4-bit palette", 4, true},
                                      {"1-bit palette", 1, true}, {"24-bit", 24, false}, {"32-bit", 32, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageObject source;
        source.Create(64, 32, c.depth, -1);
        if (c.palette)
            source.SetPaletteRGB(2, red, green, blue);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                (void)source.SetRGB(x, y, red[x / 32], green[x / 32], blue[x / 32]);
        CImageObject fitted;
        ASSERT_EQ(ResamplePicture(source, 16, 8, fitted), 1);
        EXPECT_EQ(fitted.GetDepth(), 24);
        for (const int x : {1, 14}) {
            std::uint8_t r = 0, g = 0, b = 0;
            ASSERT_EQ(fitted.GetRGB(x, 4, r, g, b), 1);
            EXPECT_NEAR(r, red[x / 8], 2);
            EXPECT_NEAR(g, green[x / 8], 2);
            EXPECT_NEAR(b, blue[x / 8], 2);
        }
    }
}

TEST(ResamplePicture, FlatPicturesOfAnyShapeStayFlat)
{
    // Block averages of the edges hold fewer pixels, and the filter's weights are clamped at
    // the edges: a flat picture shows any weight that does not add up to one, or a block
    // divided by the wrong count, as a level that differs somewhere. Long thin pictures are
    // the ones whose shrink once cost the square of their length.
    struct Case {
        int width, height, fittedWidth, fittedHeight;
        bool gray;
    };
    const std::vector<Case> cases = {
        {262144, 3, 160, 1, false}, {3, 262144, 1, 160, true},  {1001, 7, 160, 1, true},
        {999, 999, 13, 13, false},  {4000, 3, 160, 2, true},    {5, 3, 12, 7, false},
        {1000, 750, 999, 749, true}, {641, 481, 160, 120, false},
    };
    for (const Case& c : cases) {
        for (const int level : {0, 37, 188, 255}) {
            SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " to " << c.fittedWidth << " x "
                                            << c.fittedHeight << ", level " << level);
            CImageObject flat, fitted;
            Fill(flat, c.width, c.height, c.gray, [level](int, int) { return level; });
            ASSERT_EQ(ResamplePicture(flat, c.fittedWidth, c.fittedHeight, fitted), 1);
            ASSERT_EQ(fitted.GetWidth(), c.fittedWidth);
            ASSERT_EQ(fitted.GetHeight(), c.fittedHeight);
            int worst = 0;
            for (int y = 0; y < c.fittedHeight; ++y) {
                for (int x = 0; x < c.fittedWidth; ++x) {
                    std::uint8_t red = 0, green = 0, blue = 0;
                    ASSERT_EQ(fitted.GetRGB(x, y, red, green, blue), 1);
                    worst = std::max({worst, std::abs(red - level), std::abs(green - level), std::abs(blue - level)});
                }
            }
            EXPECT_EQ(worst, 0);
        }
    }
}

TEST(ResamplePicture, LongThinPictureKeepsWhereItsColoursAre)
{
    // 262144 x 3 into 160 x 1: a dark first quarter, then light. Each output pixel covers
    // 1638.4 source pixels; the pixels well inside either part keep its level, and the edge
    // falls at pixel 40.
    constexpr int kWidth = 262144;
    for (const bool across : {true, false}) {
        SCOPED_TRACE(across ? "lying" : "standing");
        CImageObject thin, fitted;
        Fill(thin, across ? kWidth : 3, across ? 3 : kWidth, true,
             [across](int x, int y) { return (across ? x : y) < kWidth / 4 ? 20 : 230; });
        ASSERT_EQ(ResamplePicture(thin, across ? 160 : 1, across ? 1 : 160, fitted), 1);
        const auto at = [&](int i) { return fitted.GetIndex(across ? i : 0, across ? 0 : i); };
        for (int i = 0; i < 38; ++i)
            EXPECT_EQ(at(i), 20) << i;
        for (int i = 42; i < 160; ++i)
            EXPECT_EQ(at(i), 230) << i;
        EXPECT_GT(at(40), 20);
        EXPECT_LT(at(39), 230);
    }
}

TEST(ResamplePicture, SameSizeCopiesAndNothingGivesNothing)
{
    CImageObject source;
    Fill(source, 5, 3, true, [](int x, int y) { return 40 * x + y; });
    CImageObject copy;
    ASSERT_EQ(ResamplePicture(source, 5, 3, copy), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(copy.GetIndex(x, y), 40 * x + y);

    CImageObject empty, out;
    EXPECT_EQ(ResamplePicture(empty, 5, 3, out), 0);
    EXPECT_EQ(out.IsValid(), 0);
    EXPECT_EQ(ResamplePicture(source, 0, 3, out), 0);
    EXPECT_EQ(out.IsValid(), 0);
}

TEST(LoadFittedPicture, PhotoIsDecodedSmallTurnedAndFitted)
{
    TempDir dir;
    // 800 x 600 stored, shown a quarter turn clockwise (orientation 6): 600 x 800 upright.
    // The stored top-left corner is dark, so it is seen at the top right.
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            samples.insert(samples.end(), 3, static_cast<std::uint8_t>(x < 200 && y < 200 ? 10 : 230));
    JpegOptions options;
    options.app1 = ExifApp1WithOrientation(6);
    const std::string jpeg = dir.Path("photo.jpg");
    WriteBytes(jpeg, EncodeJpeg(800, 600, JpegColour::YCbCr, samples, options));
    CImageObject fitted;
    ASSERT_EQ(LoadFittedPicture(jpeg, kFileTypeJpeg, 160, 160, fitted), 1);
    EXPECT_EQ(fitted.GetWidth(), 120);
    EXPECT_EQ(fitted.GetHeight(), 160);
    EXPECT_EQ(fitted.GetDepth(), 24);
    std::uint8_t red = 0, green = 0, blue = 0;
    ASSERT_EQ(fitted.GetRGB(115, 155, red, green, blue), 1);  // top right
    EXPECT_LT(red, 40);
    ASSERT_EQ(fitted.GetRGB(4, 155, red, green, blue), 1);    // top left
    EXPECT_GT(red, 200);

    // A PNG that already fits keeps its size, as gray levels.
    PngImage png;
    png.width = 100;
    png.height = 50;
    png.samples.assign(100 * 50, 77);
    const std::string small = dir.Path("small.png");
    WriteBytes(small, EncodePng(png));
    ASSERT_EQ(LoadFittedPicture(small, kFileTypePng, 160, 160, fitted), 1);
    EXPECT_EQ(fitted.GetWidth(), 100);
    EXPECT_EQ(fitted.GetHeight(), 50);
    EXPECT_EQ(fitted.GetColorType(), 4);
    EXPECT_EQ(fitted.GetIndex(50, 25), 77);

    EXPECT_EQ(LoadFittedPicture(dir.Path("missing.jpg"), kFileTypeJpeg, 160, 160, fitted), 0);
}

TEST(LoadFittedPicture, WebpIsDecodedScaledAndHeifWholeBothThenFitted)
{
    TempDir dir;
    for (const char* name : {"photo.webp", "photo.heic"}) {
        SCOPED_TRACE(name);
        std::string missing;
        const std::string path = EncodeQuadrants(dir, name, missing);
        if (path.empty()) {
            std::printf("skipped %s: %s\n", name, missing.c_str());
            continue;
        }
        CImageObject fitted;
        ASSERT_EQ(LoadFittedPicture(path, -1, 160, 160, fitted), 1);
        EXPECT_EQ(fitted.GetWidth(), 160);
        EXPECT_EQ(fitted.GetHeight(), 120);
        EXPECT_EQ(fitted.GetDepth(), 24);
        ExpectQuadrantColours(fitted, 16);
    }
}

TEST(LoadFittedPicture, WebpLoadForAFitDecodesAtTwiceTheSizeAskedForNotWhole)
{
    TempDir dir;
    std::string missing;
    const std::string path = EncodeQuadrants(dir, "large.webp", missing);
    if (path.empty())
        GTEST_SKIP() << missing;
    CImageObject decoded;
    ASSERT_EQ(LoadFile(path, kFileTypeWebp, LoadRequest{80, 60}, decoded), ReadResult::kRead);
    EXPECT_EQ(decoded.GetWidth(), 160);
    EXPECT_EQ(decoded.GetHeight(), 120);
    ExpectQuadrantColours(decoded, 16);
    // A later load without a request reads the picture whole again.
    ASSERT_EQ(LoadPicture(path, kFileTypeWebp, decoded), ReadResult::kRead);
    EXPECT_EQ(decoded.GetWidth(), 400);
    // Asked for more than it has, a picture comes at its own size.
    ASSERT_EQ(LoadFile(path, kFileTypeWebp, LoadRequest{300, 225}, decoded), ReadResult::kRead);
    EXPECT_EQ(decoded.GetWidth(), 400);
    EXPECT_EQ(decoded.GetHeight(), 300);
}

namespace {

// A made-up photo: gradients with grain, so that every block sum and filter weight shows.
int PhotoSample(int x, int y, int channel, int width, int height, int maximum)
{
    std::uint32_t grain = 2654435761u * static_cast<std::uint32_t>(x * 131 + y * 7919 + channel * 17 + 1);
    grain ^= grain >> 15;
    const int noise = static_cast<int>(grain % 41) - 20;
    const int base = channel == 0 ? x * 255 / width : channel == 1 ? y * 255 / height : (x + 2 * y) % 256;
    return std::clamp(base + noise, 0, 255) * maximum / 255;
}

// A PNG of the photo in colour type `colorType` at `bitDepth`; palette pictures index a
// table of 256 grays and colours, with transparent entries; alpha varies across.
std::vector<std::uint8_t> PhotoPng(int width, int height, int colorType, int bitDepth, bool interlaced = false,
                                   int orientation = 1)
{
    PngImage png;
    if (orientation != 1)
        png.exif = ExifWithOrientation(orientation);
    png.width = width;
    png.height = height;
    png.colorType = colorType;
    png.bitDepth = bitDepth;
    png.interlaced = interlaced;
    const int maximum = (1 << bitDepth) - 1;
    const int channels = PngChannels(colorType);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const bool alpha = (colorType == 4 && c == 1) || (colorType == 6 && c == 3);
                const int sample = alpha ? (x * 37 + y) % 256 * maximum / 255
                                         : PhotoSample(x, y, colorType == 3 ? 2 : c, width, height, maximum);
                png.samples.push_back(static_cast<std::uint16_t>(sample));
            }
        }
    }
    if (colorType == 3) {
        for (int i = 0; i < 256; ++i)
            png.palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                   static_cast<std::uint8_t>(i * 7)});
        for (int i = 0; i < 256; ++i)
            png.paletteAlpha.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 255 : i));
    }
    return EncodePng(png);
}

// The first `keep` bytes of `bytes`: a download cut short.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t keep)
{
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}

std::uint32_t Get32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A bottom-up bitmap file (14-byte file header, 40-byte header) stored top-down: its rows
// reversed and its height negative.
std::vector<std::uint8_t> TopDownBmp(std::vector<std::uint8_t> bytes)
{
    const std::size_t offBits = Get32(bytes, 10);
    const auto width = static_cast<std::int32_t>(Get32(bytes, 18));
    const auto height = static_cast<std::int32_t>(Get32(bytes, 22));
    const int bits = bytes[28];
    const std::size_t lineBytes = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    std::vector<std::uint8_t> rows(bytes.begin() + static_cast<std::ptrdiff_t>(offBits), bytes.end());
    for (int y = 0; y < height; ++y)
        std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(lineBytes * static_cast<std::size_t>(height - 1 - y)),
                    lineBytes, bytes.begin() + static_cast<std::ptrdiff_t>(offBits + lineBytes * static_cast<std::size_t>(y)));
    Put32(bytes, 22, static_cast<std::uint32_t>(-height));
    return bytes;
}

// An 8-bit bottom-up bitmap file re-encoded as RLE8: runs of equal pixels and literal
// runs, a delta escape that skips part of every fifth row and the start of the next, and
// the end of the bitmap eight rows before the top, so skipped pixels and rows are 0.
std::vector<std::uint8_t> Rle8Bmp(std::vector<std::uint8_t> bytes)
{
    const std::size_t offBits = Get32(bytes, 10);
    const auto width = static_cast<int>(Get32(bytes, 18));
    const auto height = static_cast<int>(Get32(bytes, 22));
    const std::size_t lineBytes = (static_cast<std::size_t>(width) + 3) / 4 * 4;
    std::vector<std::uint8_t> data;
    int y = 0;
    while (y < height - 8) {
        const std::uint8_t* row = bytes.data() + offBits + lineBytes * static_cast<std::size_t>(y);
        int x = 0;
        const bool skips = y % 5 == 2;
        const int end = skips ? width / 2 : width;
        while (x < end) {
            int run = 1;
            while (x + run < end && run < 255 && row[x + run] == row[x])
                ++run;
            if (run >= 2 || end - x < 3) {
                data.insert(data.end(), {static_cast<std::uint8_t>(run), row[x]});
                x += run;
                continue;
            }
            const int literal = std::min({end - x, 40, 255});
            data.push_back(0);
            data.push_back(static_cast<std::uint8_t>(literal));
            data.insert(data.end(), row + x, row + x + literal);
            if (literal % 2 != 0)
                data.push_back(0);
            x += literal;
        }
        if (skips) {
            // To the same column one row up, then on to the end of the line.
            data.insert(data.end(), {0, 2, 0, 1, 0, 0});
            y += 2;
            continue;
        }
        data.insert(data.end(), {0, 0});
        ++y;
    }
    data.insert(data.end(), {0, 1});
    bytes.resize(offBits);
    bytes.insert(bytes.end(), data.begin(), data.end());
    Put32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    Put32(bytes, 30, 1);
    Put32(bytes, 34, static_cast<std::uint32_t>(data.size()));
    return bytes;
}

// Bytes the heap has handed out and not had back, large mapped blocks included; 0 where
// the C library cannot tell.
std::int64_t HeapInUse()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#else
    return 0;
#endif
}

// What a reader hands a row sink, and the most the heap held while it did.
class RecordingSink final : public CRowSink {
public:
    void Begin(const CImageImpl& row, int height, RowOrder order) override
    {
        begun = true;
        width = row.GetWidth();
        rowHeight = row.GetHeight();
        pictureHeight = height;
        topDown = order == RowOrder::kTopDown;
    }
    void PutRow(CImageImpl& row) override
    {
        ++rows;
        peakHeap = std::max(peakHeap, HeapInUse());
        std::memset(row.GetBits(), 0, static_cast<std::size_t>(row.GetLineBytes()));
    }
    bool begun = false;
    bool topDown = false;
    int width = 0;
    int rowHeight = 0;
    int pictureHeight = 0;
    int rows = 0;
    std::int64_t peakHeap = 0;
};

struct StreamCase {
    std::string name;
    int type;
    std::vector<std::uint8_t> bytes;
    bool streams;  // the reader hands its rows over rather than keeping them
    bool topDown;
    bool complete = true;  // every row is in the file
};

std::vector<StreamCase> StreamCases()
{
    // Odd sides, so that the blocks at the top and right hold fewer rows and columns.
    constexpr int kW = 203;
    constexpr int kH = 157;
    const std::vector<std::uint8_t> rgb = PhotoPng(kW, kH, 2, 8);
    const std::vector<std::uint8_t> bmp24 = MakeBmp24(kW, kH, [&](int x, int y) {
        return Rgb{static_cast<std::uint8_t>(PhotoSample(x, y, 0, kW, kH, 255)),
                   static_cast<std::uint8_t>(PhotoSample(x, y, 1, kW, kH, 255)),
                   static_cast<std::uint8_t>(PhotoSample(x, y, 2, kW, kH, 255))};
    });
    std::vector<Rgb> colours;
    for (int i = 0; i < 256; ++i)
        colours.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 2), static_cast<std::uint8_t>(255 - i)});
    // Columns of equal pixels now and then, for the runs.
    const std::vector<std::uint8_t> bmp8 = MakeBmp8(kW, kH, colours, [&](int x, int y) {
        return static_cast<std::uint8_t>(x % 7 < 3 ? x / 7 : PhotoSample(x, y, 2, kW, kH, 255));
    });
    const std::vector<std::uint8_t> rle8 = Rle8Bmp(bmp8);
    const auto gifIndex = [&](int x, int y) { return static_cast<std::uint8_t>(PhotoSample(x, y, 2, kW, kH, 255)); };
    const std::vector<std::uint8_t> gif = MakePlainGif(kW, kH, colours, gifIndex, false);
    return {
        {"png gray", kFileTypePng, PhotoPng(kW, kH, 0, 8), true, true},
        {"png gray 1 bit", kFileTypePng, PhotoPng(kW, kH, 0, 1), true, true},
        {"png gray 4 bits", kFileTypePng, PhotoPng(kW, kH, 0, 4), true, true},
        {"png gray alpha", kFileTypePng, PhotoPng(kW, kH, 4, 8), true, true},
        {"png palette with alpha", kFileTypePng, PhotoPng(kW, kH, 3, 8), true, true},
        {"png rgb", kFileTypePng, rgb, true, true},
        {"png rgba", kFileTypePng, PhotoPng(kW, kH, 6, 8), true, true},
        {"png rgb 16 bits", kFileTypePng, PhotoPng(kW, kH, 2, 16), true, true},
        {"png rgba 16 bits", kFileTypePng, PhotoPng(kW, kH, 6, 16), true, true},
        {"png interlaced", kFileTypePng, PhotoPng(kW, kH, 2, 8, true), false, false},
        // Turned whole before it is fitted, as ever; its reader would still hand its rows,
        // as stored, to a sink.
        {"png turned a quarter", kFileTypePng, PhotoPng(kW, kH, 2, 8, false, 6), true, true},
        {"png turned half", kFileTypePng, PhotoPng(kW, kH, 2, 8, false, 3), true, true},
        {"png cut short", kFileTypePng, Cut(rgb, rgb.size() * 3 / 5), true, true, false},
        {"bmp 24 bits bottom-up", kFileTypeBmp, bmp24, true, false},
        {"bmp 24 bits top-down", kFileTypeBmp, TopDownBmp(bmp24), true, true},
        {"bmp 8 bits", kFileTypeBmp, bmp8, true, false},
        {"bmp 8 bits top-down", kFileTypeBmp, TopDownBmp(bmp8), true, true},
        {"bmp rle8", kFileTypeBmp, rle8, true, false},
        {"bmp rle8 cut short", kFileTypeBmp, Cut(rle8, rle8.size() / 2 + 1), true, false, false},
        {"bmp cut inside a row", kFileTypeBmp, Cut(bmp24, bmp24.size() / 2 + 7), true, false, false},
        {"gif", kFileTypeGif, gif, true, true},
        {"gif transparent", kFileTypeGif, MakePlainGif(kW, kH, colours, gifIndex, false, 77), true, true},
        {"gif interlaced", kFileTypeGif, MakePlainGif(kW, kH, colours, gifIndex, true), false, false},
        {"gif cut inside a row", kFileTypeGif, Cut(gif, gif.size() / 3), true, true, false},
    };
}

// The stored rows of a 24-bit or 8-bit gray picture, without padding.
std::vector<std::uint8_t> StoredRows(const CImageObject& picture)
{
    std::vector<std::uint8_t> rows;
    const int rowBytes = picture.GetWidth() * picture.GetDepth() / 8;
    for (int y = 0; y < picture.GetHeight(); ++y) {
        const std::uint8_t* row = picture.GetBits() + static_cast<std::ptrdiff_t>(y) * picture.GetLineBytes();
        rows.insert(rows.end(), row, row + rowBytes);
    }
    return rows;
}

}  // namespace

TEST(LoadFittedPicture, RowsFittedAsTheyAreReadEqualTheWholePictureFitted)
{
    TempDir dir;
    for (const StreamCase& test : StreamCases()) {
        const std::string path = dir.Path("picture");
        WriteBytes(path, test.bytes);
        PictureInfo info;
        ASSERT_EQ(ReadPictureInfo(path, test.type, info), 1) << test.name;
        // A block of 2, of 4 and of 8 rows and columns; and a box the picture fits.
        for (const int box : {60, 25, 12, 400}) {
            SCOPED_TRACE(test.name + " into " + std::to_string(box));
            const FittedSize size = FitSize(info.displayWidth, info.displayHeight, box, box);
            CImageObject whole;
            (void)LoadFile(path, test.type, LoadRequest{size.width, size.height}, whole);
            ASSERT_GE(whole.GetHeight(), 1);
            CImageObject expected;
            ASSERT_EQ(ResamplePicture(whole, size.width, size.height, expected), 1);
            CImageObject fitted;
            ASSERT_EQ(LoadFittedPicture(path, test.type, box, box, fitted), 1);
            ASSERT_EQ(fitted.GetWidth(), size.width);
            ASSERT_EQ(fitted.GetHeight(), size.height);
            ASSERT_EQ(fitted.GetDepth(), expected.GetDepth());
            EXPECT_EQ(fitted.GetColorType(), expected.GetColorType());
            EXPECT_TRUE(StoredRows(fitted) == StoredRows(expected));
        }
        RecordingSink sink;
        CImageObject rows;
        (void)LoadFile(path, test.type, LoadRequest{10, 10, &sink}, rows);
        SCOPED_TRACE(test.name);
        ASSERT_EQ(sink.begun, test.streams);
        if (test.streams) {
            EXPECT_EQ(rows.GetHeight(), 1);
            EXPECT_EQ(sink.rowHeight, 1);
            EXPECT_EQ(sink.width, info.width);
            EXPECT_EQ(sink.pictureHeight, info.height);
            EXPECT_EQ(sink.topDown, test.topDown);
            if (test.complete)
                EXPECT_EQ(sink.rows, info.height);
            else
                EXPECT_LT(sink.rows, info.height);
            EXPECT_GT(sink.rows, 0);
        } else {
            EXPECT_EQ(rows.GetHeight(), info.height);
        }
    }
}

TEST(LoadFittedPicture, ReadersHandingRowsOverNeverHoldTheWholePicture)
{
#if !defined(__GLIBC__)
    GTEST_SKIP() << "the heap in use cannot be told here";
#endif
    struct Case {
        const char* name;
        int type;
        int width;
        int height;
        std::function<std::vector<std::uint8_t>()> make;
    };
    const std::vector<Case> cases = {
        // The sides stay under the pixels any fitted load may claim whatever its file's
        // size (kWholeDecodeBasePixels), so these few bytes are still read.
        {"png", kFileTypePng, 2800, 2800,
         [] {
             PngImage png;
             png.width = 2800;
             png.height = 2800;
             png.samples.resize(std::size_t{2800} * 2800);
             for (std::size_t i = 0; i < png.samples.size(); ++i)
                 png.samples[i] = static_cast<std::uint16_t>(i / 2800 / 16);
             return EncodePng(png);
         }},
        // A few bytes of run-length data claim 7.8 megabytes: the end of the bitmap comes
        // after two rows.
        {"bmp rle8", kFileTypeBmp, 2800, 2800,
         [] {
             std::vector<std::uint8_t> bmp = MakeBmp8(2800, 2, {{0, 0, 0}, {255, 255, 255}},
                                                      [](int x, int) { return static_cast<std::uint8_t>(x % 2); });
             bmp = Rle8Bmp(bmp);
             Put32(bmp, 22, 2800);
             return bmp;
         }},
        {"gif", kFileTypeGif, 2000, 2000,
         [] {
             std::vector<Rgb> grays;
             for (int i = 0; i < 256; ++i)
                 grays.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)});
             return MakePlainGif(2000, 2000, grays,
                                 [](int x, int y) { return static_cast<std::uint8_t>((x + y) % 256); });
         }},
    };
    TempDir dir;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string path = dir.Path("large");
        WriteBytes(path, test.make());
        const std::int64_t pictureBytes = std::int64_t{test.width} * test.height;
        RecordingSink sink;
        const std::int64_t before = HeapInUse();
        {
            CImageObject rows;
            (void)LoadFile(path, test.type, LoadRequest{160, 160, &sink}, rows);
        }
        EXPECT_EQ(sink.rows, test.height);
        EXPECT_LT(sink.peakHeap - before, pictureBytes / 16);
        CImageObject fitted;
        ASSERT_EQ(LoadFittedPicture(path, test.type, 160, 160, fitted), 1);
        EXPECT_EQ(fitted.GetWidth(), 160);
    }
}
