#include "convert/fit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "convert/convert_image.h"
#include "convert/input_picture.h"
#include "convert/messages.h"
#include "image/extension.h"
#include "image/heif_library.h"
#include "image/image_object.h"
#include "image/picture_info.h"
#include "support/encoder_tools.h"
#include "support/fixtures.h"
#include "support/image_writers.h"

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
    ASSERT_EQ(decoded.Load(path, kFileTypeWebp, LoadRequest{80, 60}), 1);
    EXPECT_EQ(decoded.GetWidth(), 160);
    EXPECT_EQ(decoded.GetHeight(), 120);
    ExpectQuadrantColours(decoded, 16);
    // A later load without a request reads the picture whole again.
    ASSERT_EQ(decoded.Load(path, kFileTypeWebp), 1);
    EXPECT_EQ(decoded.GetWidth(), 400);
    // Asked for more than it has, a picture comes at its own size.
    ASSERT_EQ(decoded.Load(path, kFileTypeWebp, LoadRequest{300, 225}), 1);
    EXPECT_EQ(decoded.GetWidth(), 400);
    EXPECT_EQ(decoded.GetHeight(), 300);
}
