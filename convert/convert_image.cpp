#include "convert/convert_image.h"

#include <cassert>
#include <cmath>
#include <vector>

#include "convert/halftone.h"
#include "image/image_object.h"
#include "image/palette.h"

namespace {

// 1/255 as the gamma formula has always used it.
constexpr double kUnitStep = 0.00392156862745098;

// The gray value of palette index i, through the gamma table, for every possible index.
// An index the palette cannot answer reads as black, as GetRGB leaves it.
void BuildPaletteGrays(const CPalette* palette, const std::uint8_t* gammaTable, std::uint8_t* grays)
{
    for (int i = 0; i < 256; ++i) {
        std::uint8_t red = 0, green = 0, blue = 0;
        (void)GetPaletteEntryRGB(palette, i, red, green, blue);
        grays[i] = gammaTable[(3u * red + 6u * green + blue) / 10u];
    }
}

// Fills the 8-bit work image with the gamma-corrected gray of every source pixel.
void FillGray(const CImageObject& source, const std::uint8_t* gammaTable, CImageObject& work)
{
    const int width = source.GetWidth();
    const int height = source.GetHeight();
    const int lineBytes = work.GetLineBytes();
    std::uint8_t* const bits = work.GetBits();
    const bool grayLevels = source.GetColorType() == 4;
    // A palette picture gives each pixel the colour of its index, so one gray per index
    // saves the colour lookup for every pixel.
    const CPalette* palette = source.GetPalette();
    const bool byIndex = !grayLevels && palette != nullptr && source.GetDepth() <= 8;
    std::uint8_t paletteGrays[256];
    if (byIndex)
        BuildPaletteGrays(palette, gammaTable, paletteGrays);
    // An 8-bit store holds byte x of row y at pixel (x, y); reading it straight saves
    // two calls per pixel on the largest pictures, which are 8-bit.
    const std::uint8_t* const sourceBits = source.GetDepth() == 8 ? source.GetBits() : nullptr;
    if (sourceBits != nullptr && (grayLevels || byIndex)) {
        const std::uint8_t* const lookUp = grayLevels ? gammaTable : paletteGrays;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* const in = sourceBits + static_cast<std::ptrdiff_t>(y) * source.GetLineBytes();
            std::uint8_t* const row = bits + static_cast<std::ptrdiff_t>(y) * lineBytes;
            for (int x = 0; x < width; ++x)
                row[x] = lookUp[in[x]];
        }
        return;
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* const row = bits + static_cast<std::ptrdiff_t>(y) * lineBytes;
        for (int x = 0; x < width; ++x) {
            std::uint8_t gray = 0;
            if (grayLevels) {
                gray = gammaTable[source.GetIndex(x, y) & 0xFF];
            } else if (byIndex) {
                const int index = source.GetIndex(x, y);
                gray = (index >= 0 && index <= 255) ? paletteGrays[index] : gammaTable[0];
            } else {
                std::uint8_t red = 0, green = 0, blue = 0;
                (void)source.GetRGB(x, y, red, green, blue);
                gray = gammaTable[(3u * red + 6u * green + blue) / 10u];
            }
            row[x] = gray;
        }
    }
}

// The levels as the handheld shows them: level L of `levels` as the gray L x 255 / (levels - 1),
// so black is 0 and white 255 at every depth. An 8-bit gray picture has no palette to snap
// the grays to, and the screen shows it as neutral gray.
std::unique_ptr<CImageObject> PaintPreview(const CImageObject& work, int levels)
{
    auto preview = std::make_unique<CImageObject>();
    const int width = work.GetWidth();
    const int height = work.GetHeight();
    preview->Create(width, height, 8, 4);
    if (!preview->IsValid())
        return nullptr;
    const int step = 255 / (levels - 1);
    const std::uint8_t* const bits = work.GetBits();
    std::uint8_t* const out = preview->GetBits();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* const in = bits + static_cast<std::ptrdiff_t>(y) * work.GetLineBytes();
        std::uint8_t* const row = out + static_cast<std::ptrdiff_t>(y) * preview->GetLineBytes();
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<std::uint8_t>((in[x] & (levels - 1)) * step);
    }
    return preview;
}

}  // namespace

void BuildGammaTable(std::uint8_t* table, float gamma)
{
    assert(table != nullptr);
    const float exponent = static_cast<float>(1.0 / gamma);
    for (int i = 0; i < 256; ++i) {
        const double value = 255.0 * std::pow(i * kUnitStep, static_cast<double>(exponent)) + 0.5;
        // A gamma outside its range can give infinities or NaN; they are held to 0..255.
        if (!(value >= 0.0))
            table[i] = 0;
        else if (value >= 255.0)
            table[i] = 255;
        else
            table[i] = static_cast<std::uint8_t>(static_cast<int>(value));
    }
}

int MakeGrayImage(const CImageObject& source, float gamma, CImageObject& work)
{
    const int width = source.GetWidth();
    const int height = source.GetHeight();
    if (width <= 0 || height <= 0)
        return 0;
    work.Create(width, height, 8, 4);
    // No memory for the work image.
    if (!work.IsValid())
        return 0;
    std::uint8_t gammaTable[256];
    BuildGammaTable(gammaTable, gamma);
    FillGray(source, gammaTable, work);
    return 1;
}

void HalftoneGrayImage(CImageObject& work, Depth depth, Halftone halftone)
{
    const int levels = LevelsOf(depth);
    if (halftone == Halftone::kOrdered)
        DitherOrdered(work, levels);
    else if (halftone == Halftone::kErrorDiffusion)
        DiffuseError(work, levels);
    else
        QuantizePlain(work, levels);
}

std::unique_ptr<CImageObject> MakePreviewImage(const CImageObject& source, const CImageObject& levels, Depth depth)
{
    // The source's kind and palette no longer shape the preview; the parameter stays so
    // that callers of the stage keep working.
    (void)source;
    if (!levels.IsValid() || levels.GetWidth() <= 0 || levels.GetHeight() <= 0)
        return nullptr;
    return PaintPreview(levels, LevelsOf(depth));
}
