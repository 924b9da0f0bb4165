#include "convert/halftone_choice.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "image/image_object.h"

namespace {

// About this many pixels are looked at, whatever the picture's size: whole rows, evenly
// spaced, so that flat runs along a row are seen as they are.
constexpr std::int64_t kSampledPixels = std::int64_t{1} << 18;
// A drawing: nearly every pair of neighbours alike, and nearly every pixel in one of a few grays.
constexpr double kMinFlatShare = 0.75;
constexpr double kMinFewGraysShare = 0.85;
constexpr int kFewGrays = 16;

}  // namespace

Halftone ChooseHalftone(const CImageObject& gray)
{
    const int width = gray.GetWidth();
    const int height = gray.GetHeight();
    const std::uint8_t* bits = gray.GetBits();
    if (bits == nullptr || width < 1 || height < 1)
        return Halftone::kErrorDiffusion;
    const std::int64_t lineBytes = gray.GetLineBytes();
    const int rowStep = static_cast<int>(std::max<std::int64_t>(1, std::int64_t{width} * height / kSampledPixels));
    std::array<std::int64_t, 256> histogram{};
    std::int64_t pixels = 0;
    std::int64_t pairs = 0;
    std::int64_t flatPairs = 0;
    for (int row = 0; row < height; row += rowStep) {
        const std::uint8_t* line = bits + std::int64_t{row} * lineBytes;
        for (int x = 0; x < width; ++x) {
            ++histogram[line[x]];
            if (x > 0) {
                ++pairs;
                // A gray step of one is the rounding of a flat colour, not a feature.
                flatPairs += std::abs(int{line[x]} - int{line[x - 1]}) <= 1 ? 1 : 0;
            }
        }
        pixels += width;
    }
    std::sort(histogram.begin(), histogram.end(), std::greater<>());
    std::int64_t fewGrays = 0;
    for (int i = 0; i < kFewGrays; ++i)
        fewGrays += histogram[static_cast<std::size_t>(i)];
    const double flatShare = pairs == 0 ? 1.0 : static_cast<double>(flatPairs) / static_cast<double>(pairs);
    const double fewGraysShare = static_cast<double>(fewGrays) / static_cast<double>(pixels);
    return flatShare >= kMinFlatShare && fewGraysShare >= kMinFewGraysShare ? Halftone::kNone
                                                                            : Halftone::kErrorDiffusion;
}
