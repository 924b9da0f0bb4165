/*
 * Computes the expected halftone output by replaying the pipeline on a work picture: grays pass
 * through BuildGammaTable, the picture is halftoned by the routine the dither number selects, and
 * the indexes are read back top row first.
 */
#include "support/pipeline_oracle.h"

#include "convert/conversion.h"
#include "convert/convert_image.h"
#include "convert/halftone.h"
#include "image/image_object.h"

namespace {

int LevelCount(int depth)
{
    // kDepthBlackWhite gives 2 levels, kDepthGray4 4, and any other depth 16.
    return depth == kDepthBlackWhite ? 2 : depth == kDepthGray4 ? 4 : 16;
}

}  // namespace

std::vector<int> ExpectedLevels(int width, int height, const std::function<std::uint8_t(int x, int y)>& gray,
                                int depth, int dither, float gamma)
{
    std::uint8_t table[256];
    BuildGammaTable(table, gamma);
    CImageObject work;
    work.Create(width, height, 8, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            (void)work.SetIndex(x, height - 1 - y, table[gray(x, y)]);
    }
    const int levels = LevelCount(depth);
    if (dither == kDitherOrdered)
        DitherOrdered(work, levels);
    else if (dither == kDitherDiffusion)
        DiffuseError(work, levels);
    else
        QuantizePlain(work, levels);
    std::vector<int> out;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            out.push_back(work.GetIndex(x, height - 1 - y));
    }
    return out;
}

std::vector<int> ExpectedValues(int width, int height, const std::function<std::uint8_t(int x, int y)>& gray,
                                int depth, int dither, float gamma)
{
    std::vector<int> values = ExpectedLevels(width, height, gray, depth, dither, gamma);
    const int top = LevelCount(depth) - 1;
    // Values count from white: with 16 levels, level 0 (darkest) is stored as 15.
    for (int& value : values)
        value = top - value;
    return values;
}
