/*
 * Checks that a picture carrying an EXIF orientation is turned upright when it is loaded, and that
 * ApplyOrientation turns an indexed picture in place. A 24 x 16 fixture, marked in two of its
 * corners, is written as JPEG and as PNG (truecolour and 2-bit palette) and loaded. Its four
 * corners are then read back through SeenCorners and compared with the table in ExpectedCorners.
 * Picture rows are counted from the bottom, so every top-relative position is flipped before it is
 * read. The second test covers palette keeping, the swap of width and height, and the values and
 * pictures that ApplyOrientation refuses.
 */
#include "image/orientation.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/extension.h"
#include "convert/picture_load.h"
#include "image/image_object.h"
#include "image/picture_info.h"
#include "support/fixtures/image_writers.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The stored fixture: 24 x 16, white, with a black 8 x 8 block in its top-left corner and
// a gray one in its top-right corner. Two marked corners tell every turn and mirror apart.
constexpr int kWidth = 24;
constexpr int kHeight = 16;
// The marks index kLevels, the letters in Corner and the three-entry PNG palette alike, so their
// order must match in all three places.
constexpr int kBlack = 0;
constexpr int kGray = 1;
constexpr int kWhite = 2;

// Takes y counted from the top. Rows 8 and below are white; in the first 8 rows, x 0 to 7 is black
// and x 16 to 23 is gray, so Mark(20, 3) is kGray and Mark(12, 3) is kWhite.
int Mark(int x, int y)
{
    if (y >= 8)
        return kWhite;
    return x < 8 ? kBlack : x >= kWidth - 8 ? kGray : kWhite;
}

// The gray level 128 sits between the thresholds 50 and 190 that SeenCorners uses, so each level
// is told apart even after lossy coding.
constexpr std::uint8_t kLevels[] = {0, 128, 255};

char Corner(int mark)
{
    // Maps mark 0 to K, 1 to G and 2 to W, the letters used by SeenCorners and ExpectedCorners.
    return "KGW"[mark];
}

// The marks seen at the corners top-left, top-right, bottom-left, bottom-right, one
// pixel in from each edge.
std::string SeenCorners(const CImageObject& picture, bool indexed)
{
    const int width = picture.GetWidth();
    const int height = picture.GetHeight();
    std::string corners;
    // The points are one pixel in from each edge, so they stay inside the corner blocks even at
    // half scale, where those blocks are 4 x 4.
    for (const auto& [x, yFromTop] : {std::pair{1, 1}, {width - 2, 1}, {1, height - 2}, {width - 2, height - 2}}) {
        // Rows are stored bottom-up, so in a 16-row picture yFromTop 1 becomes row 14.
        const int y = height - 1 - yFromTop;
        if (indexed) {
            // For a palette picture the index is the mark itself, because MarkedPng puts black,
            // gray and white at entries 0, 1 and 2.
            corners += Corner(picture.GetIndex(x, y));
            continue;
        }
        std::uint8_t red = 0, green = 0, blue = 0;
        EXPECT_EQ(picture.GetRGB(x, y, red, green, blue), 1);
        // Only red is checked; the thresholds fall between 0, 128 and 255, so drift under about 50
        // still gives the right letter.
        corners += red < 50 ? 'K' : red < 190 ? 'G' : 'W';
    }
    return corners;
}

// What each orientation shows at the corners: the stored top-left (black) and top-right
// (gray) corners move, and the stored bottom corners stay white.
const char* ExpectedCorners(int orientation)
{
    // Entry 0 is unused because the values run from 1 to 8. For example, orientation 6 gives
    // "WKWG": black moves from top-left to top-right, and gray moves to bottom-right.
    constexpr const char* kCorners[] = {"", "KGWW", "GKWW", "WWGK", "WWKG", "KWGW", "WKWG", "WGWK", "GWKW"};
    return kCorners[orientation];
}

// Each pixel gets three equal samples of its mark's level, with rows taken from the top.
Bytes ColourSamples()
{
    Bytes samples;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            samples.insert(samples.end(), 3, kLevels[Mark(x, y)]);
    return samples;
}

// Colour type 3 stores the mark indices, which fit in 2 bits, against a palette in mark order;
// other colour types get three samples per pixel.
PngImage MarkedPng(int colorType, int bitDepth)
{
    PngImage png;
    png.width = kWidth;
    png.height = kHeight;
    png.colorType = colorType;
    png.bitDepth = bitDepth;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (colorType == 3)
                png.samples.push_back(static_cast<std::uint16_t>(Mark(x, y)));
            else
                png.samples.insert(png.samples.end(), 3, kLevels[Mark(x, y)]);
        }
    }
    if (colorType == 3)
        png.palette = {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}};
    return png;
}

void ExpectUpright(const CImageObject& picture, int orientation, bool indexed, int scale = 1)
{
    // Orientations 5 to 8 swap the sides, so 24 x 16 is expected as 16 x 24. The scale divides
    // both sides, giving 8 x 12 at half scale.
    const bool swapped = orientation >= 5;
    EXPECT_EQ(picture.GetWidth(), (swapped ? kHeight : kWidth) / scale);
    EXPECT_EQ(picture.GetHeight(), (swapped ? kWidth : kHeight) / scale);
    EXPECT_EQ(SeenCorners(picture, indexed), ExpectedCorners(orientation));
}

}  // namespace

TEST(Orientation, JpegAndPngLoadsStandUprightForAllEightValues)
{
    TempDir dir;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        JpegOptions options;
        // The flag alternates with the parity of the orientation, and the PNG loop passes the
        // opposite parity, so each orientation is written both ways across the two formats.
        options.app1 = ExifApp1WithOrientation(orientation, orientation % 2 == 0);
        const std::string jpeg = dir.Path("marked.jpg");
        WriteBytes(jpeg, EncodeJpeg(kWidth, kHeight, JpegColour::YCbCr, ColourSamples(), options));
        CImageObject fromJpeg;
        ASSERT_EQ(LoadPicture(jpeg, kFileTypeJpeg, fromJpeg), ReadResult::kRead);
        EXPECT_EQ(fromJpeg.GetColorType(), 3);
        ExpectUpright(fromJpeg, orientation, false);

        // A reduced read is turned the same way; its rows are half as many.
        CImageObject reduced;
        CPictureSource source(jpeg);
        // The request stays 12 x 8 for every orientation, while the checked size for the swapped
        // orientations is 8 x 12.
        ASSERT_EQ(LoadPicture(source, kFileTypeJpeg, LoadRequest{kWidth / 2, kHeight / 2}, reduced), ReadResult::kRead);
        EXPECT_EQ(reduced.GetDepth(), 24);
        ExpectUpright(reduced, orientation, false, 2);

        for (const auto& [colorType, bitDepth] : {std::pair{2, 8}, {3, 2}}) {
            SCOPED_TRACE(colorType);
            PngImage png = MarkedPng(colorType, bitDepth);
            png.exif = ExifWithOrientation(orientation, orientation % 2 == 1);
            const std::string path = dir.Path("marked.png");
            WriteBytes(path, EncodePng(png));
            CImageObject fromPng;
            ASSERT_EQ(LoadPicture(path, kFileTypePng, fromPng), ReadResult::kRead);
            // An 8-bit truecolour PNG loads at depth 24, while the 2-bit palette PNG keeps depth 2
            // and stays indexed.
            EXPECT_EQ(fromPng.GetDepth(), bitDepth == 8 ? 24 : 2);
            EXPECT_EQ(fromPng.GetColorType(), colorType);
            ExpectUpright(fromPng, orientation, colorType == 3);
        }
    }
}

TEST(Orientation, KeepsPaletteAndRefusesWhatItCannotTurn)
{
    CImageObject picture;
    picture.Create(3, 2, 4, -1);
    const std::uint8_t red[] = {10, 20, 30}, green[] = {40, 50, 60}, blue[] = {70, 80, 90};
    picture.SetPaletteRGB(3, red, green, blue);
    (void)picture.SetIndex(0, 1, 2);  // top-left
    // Orientation 6 turns the 3 x 2 picture into 2 x 3. The pixel at stored top-left (0, 1) moves
    // to top-right, which is (1, 2) with rows counted from the bottom.
    ASSERT_EQ(ApplyOrientation(*picture.GetImplementation(), 6), 1);
    EXPECT_EQ(picture.GetWidth(), 2);
    EXPECT_EQ(picture.GetHeight(), 3);
    EXPECT_EQ(picture.GetIndex(1, 2), 2);  // now top-right
    std::uint8_t r = 0, g = 0, b = 0;
    // Index 2 still reads as red 30 and blue 90, so the turn kept the palette.
    ASSERT_EQ(picture.GetRGB(1, 2, r, g, b), 1);
    EXPECT_EQ(r, 30);
    EXPECT_EQ(b, 90);

    // Both 0 and 9 lie outside 1 to 8 and are refused, and the picture keeps its width of 2.
    EXPECT_EQ(ApplyOrientation(*picture.GetImplementation(), 0), 0);
    EXPECT_EQ(ApplyOrientation(*picture.GetImplementation(), 9), 0);
    EXPECT_EQ(picture.GetWidth(), 2);
    CImageObject deep;
    deep.Create(2, 2, 16, -1);
    EXPECT_EQ(ApplyOrientation(*deep.GetImplementation(), 3), 0);
    CImageImpl empty;
    // An empty picture is refused for orientation 3, yet orientation 1 is accepted even for it.
    EXPECT_EQ(ApplyOrientation(empty, 3), 0);
    EXPECT_EQ(ApplyOrientation(empty, 1), 1);
}
