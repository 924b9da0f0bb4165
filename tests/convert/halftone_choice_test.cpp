/*
 * Checks that ChooseHalftone picks no halftone for flat-colour drawings and text, and error
 * diffusion for smooth gradients, noisy photos and an empty image. GrayOf paints a 24-bit picture
 * from a colour function, turns it into the gray work image with MakeGrayImage, and each case is
 * judged on a 96 x 64 result.
 */
#include "convert/halftone_choice.h"

#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "convert/convert_image.h"
#include "image/image_object.h"

namespace {

// The gray work image of a 24-bit picture whose pixel (x, y from the top) is `colour`.
CImageObject GrayOf(int width, int height, const std::function<std::uint32_t(int x, int y)>& colour)
{
    CImageObject picture;
    picture.Create(width, height, 24, 2);
    const std::int64_t lineBytes = picture.GetLineBytes();
    for (int y = 0; y < height; ++y) {
        // Stored rows run bottom-up, so y counted from the top lands at row height-1-y: with
        // height 64, y = 0 is row 63.
        std::uint8_t* row = picture.GetBits() + std::int64_t{height - 1 - y} * lineBytes;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = colour(x, y);
            // The low byte of 0xRRGGBB is written first, so 0xFF0000 is stored as 0, 0, 255.
            row[3 * x] = static_cast<std::uint8_t>(rgb);
            row[3 * x + 1] = static_cast<std::uint8_t>(rgb >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(rgb >> 16);
        }
    }
    CImageObject gray;
    // A failed conversion is recorded by EXPECT_EQ, but the gray image is still returned and
    // tested.
    EXPECT_EQ(MakeGrayImage(picture, 1.2f, gray), 1);
    return gray;
}

// A repeatable noise of +-amplitude, as a camera's sensor gives.
int Noise(int x, int y, int amplitude)
{
    const std::uint32_t h = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u;
    // The remainder lies in 0..2*amplitude, so amplitude 6 gives offsets -6..6, the same for each
    // (x, y) on every call.
    return static_cast<int>((h >> 7) % static_cast<std::uint32_t>(2 * amplitude + 1)) - amplitude;
}

std::uint32_t Gray(int level)
{
    // Clamping keeps sums such as 60 + x + y + noise within 0..255, and the level fills all three
    // channels.
    const auto v = static_cast<std::uint32_t>(level < 0 ? 0 : level > 255 ? 255 : level);
    return v << 16 | v << 8 | v;
}

}  // namespace

TEST(ChooseHalftone, NoneForDrawingsDiffusionForPhotos)
{
    struct Case { const char* name; std::function<std::uint32_t(int, int)> colour; Halftone expected; };
    const std::vector<Case> cases = {
        {"an icon: three flat colours", [](int x, int y) { return x < 40 ? 0xFF0000u : y < 30 ? 0xFFFFFFu : 0x2040A0u; },
         Halftone::kNone},
        {"black text on white", [](int x, int y) { return (x / 3 + y / 5) % 7 == 0 ? 0x000000u : 0xFFFFFFu; },
         Halftone::kNone},
        {"a sky: a smooth gradient over many grays", [](int, int y) { return Gray(40 + y * 3); },
         Halftone::kErrorDiffusion},
        {"a photo: a gradient with sensor noise", [](int x, int y) { return Gray(60 + x + y + Noise(x, y, 6)); },
         Halftone::kErrorDiffusion},
        {"a flat area with noise", [](int x, int y) { return Gray(128 + Noise(x, y, 10)); }, Halftone::kErrorDiffusion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseHalftone(GrayOf(96, 64, c.colour)), c.expected);
    }
    // An image with no pixels still falls back to error diffusion.
    EXPECT_EQ(ChooseHalftone(CImageObject{}), Halftone::kErrorDiffusion);
}
