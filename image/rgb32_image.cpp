/*
 * Unpacks a stored picture into top-first rows of opaque 32-bit 0xAARRGGBB words. ExportRgb32
 * checks the store and depth, then picks one row unpacker for the whole picture. Depths of 8 bits
 * or less look up a 256-entry colour table built once from the palette or a gray ramp. Pictures
 * with channel masks have each component rescaled to 0..255. Other 24- and 32-bit pixels are taken
 * as blue, green, red. The handle overload forwards to the implementation.
 */
#include "image/rgb32_image.h"

#include <array>
#include <cassert>
#include <cstring>

#include "image/byte_order.h"
#include "image/image_object.h"
#include "image/palette.h"

namespace {

// Every stored pixel is built on this, so alpha is always 0xFF.
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

std::uint32_t Argb(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    return kOpaqueBlack | (red << 16) | (green << 8) | blue;
}

using ValueColours = std::array<std::uint32_t, 256>;

// The colour of every pixel value of a picture of 8 bits or less, worked out once so that
// each pixel costs one lookup.
ValueColours ColoursOfValues(const CImageImpl& picture)
{
    ValueColours colours;
    colours.fill(kOpaqueBlack);
    // Depth 4 gives 16 values. Table entries past them stay opaque black, which fits because depth
    // is at most 8.
    const int values = 1 << picture.GetDepth();
    const CPalette* palette = picture.GetPalette();
    for (int value = 0; value < values; ++value) {
        if (palette) {
            PaletteEntry entry;
            // A value the palette has no entry for keeps opaque black.
            if (palette->GetEntry(value, entry))
                colours[static_cast<std::size_t>(value)] = Argb(entry.red, entry.green, entry.blue);
        } else {
            // The ramp spans 0..255. For depth 2, value 1 gives 1*255/3 = 85.
            const auto gray = static_cast<std::uint32_t>(value * 255 / (values - 1));
            colours[static_cast<std::size_t>(value)] = Argb(gray, gray, gray);
        }
    }
    return colours;
}

void Store(std::uint8_t* target, int x, std::uint32_t pixel)
{
    // memcpy writes the word in host byte order and needs no alignment of the target.
    std::memcpy(target + 4 * static_cast<std::ptrdiff_t>(x), &pixel, sizeof pixel);
}

void UnpackIndexedRow(const std::uint8_t* source, std::uint8_t* target, int width, int depth,
                      const ValueColours& colours)
{
    switch (depth) {
    case 1:
        for (int x = 0; x < width; ++x)
            Store(target, x, colours[(source[x >> 3] >> (7 - (x & 7))) & 1]);
        break;
    case 2:
        for (int x = 0; x < width; ++x)
            Store(target, x, colours[(source[x >> 2] >> (6 - 2 * (x & 3))) & 3]);
        break;
    case 4:
        for (int x = 0; x < width; ++x)
            Store(target, x, colours[(x & 1) ? (source[x >> 1] & 15) : (source[x >> 1] >> 4)]);
        break;
    // Only depth 8 reaches here, since the caller passes only 1, 2, 4 or 8.
    default:
        for (int x = 0; x < width; ++x)
            Store(target, x, colours[source[x]]);
        break;
    }
}

// One component as GetRGB scales it: rounded to the nearest of 0..255.
std::uint32_t Component(std::uint32_t pixel, const CImageImpl::ChannelMask& channel)
{
    // A channel without bits gives 0 rather than dividing by zero.
    if (channel.maximum == 0)
        return 0;
    const std::uint64_t value = (pixel & channel.mask) >> channel.shift;
    // The product is 64-bit so that a full 32-bit mask cannot overflow. For a 5-bit channel
    // (maximum 31), value 16 gives (4080+15)/31 = 132.
    return static_cast<std::uint32_t>((value * 255 + channel.maximum / 2) / channel.maximum);
}

void UnpackMaskedRow(const std::uint8_t* source, std::uint8_t* target, int width, int depth,
                     const CImageImpl::ChannelMasks& masks)
{
    for (int x = 0; x < width; ++x) {
        // Pixels are read little-endian whatever the host's order.
        const std::uint32_t pixel = depth == 16 ? GetLittleEndian16(source + 2 * static_cast<std::ptrdiff_t>(x))
                                                : GetLittleEndian32(source + 4 * static_cast<std::ptrdiff_t>(x));
        Store(target, x, Argb(Component(pixel, masks[0]), Component(pixel, masks[1]), Component(pixel, masks[2])));
    }
}

// Blue, green, red in the first three bytes of each pixel of 24 or 32 bits.
void UnpackBgrRow(const std::uint8_t* source, std::uint8_t* target, int width, int bytesPerPixel)
{
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = source + static_cast<std::ptrdiff_t>(bytesPerPixel) * x;
        Store(target, x, Argb(p[2], p[1], p[0]));
    }
}

}  // namespace

std::uint32_t Rgb32Pixels::Pixel(int x, int row) const
{
    // The bounds are checked only in builds that keep assert.
    assert(x >= 0 && x < width && row >= 0 && row < height);
    std::uint32_t pixel;
    std::memcpy(&pixel, bytes.data() + static_cast<std::ptrdiff_t>(row) * BytesPerLine() + 4 * x, sizeof pixel);
    return pixel;
}

Rgb32Pixels ExportRgb32(const CImageImpl& picture)
{
    const std::uint8_t* bits = picture.GetBits();
    const int width = picture.GetWidth();
    const int height = picture.GetHeight();
    const int depth = picture.GetDepth();
    // No store, or no pixels, gives the empty result.
    if (!bits || width <= 0 || height <= 0)
        return {};
    const bool indexed = depth == 1 || depth == 2 || depth == 4 || depth == 8;
    const CImageImpl::ChannelMasks* masks = picture.GetChannelMasks();
    // A depth with no unpacker, such as 16 bits without masks, gives the empty result.
    if (!indexed && !masks && depth != 24 && depth != 32)
        return {};

    // The store holds at most kMaxImagePixels pixels, so 4 bytes each stays far inside size_t.
    Rgb32Pixels out;
    out.width = width;
    out.height = height;
    out.bytes.resize(4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const ValueColours colours = indexed ? ColoursOfValues(picture) : ValueColours{};
    // Source rows are stepped by the store's own line length, which may differ from width times
    // bytes per pixel.
    const std::ptrdiff_t lineBytes = picture.GetLineBytes();
    // Output row 0 reads the store's last row. With height 4, output row 1 comes from store row 2.
    for (int row = 0; row < height; ++row) {
        // The store's rows run bottom-up.
        const std::uint8_t* source = bits + static_cast<std::ptrdiff_t>(height - 1 - row) * lineBytes;
        std::uint8_t* target = out.bytes.data() + static_cast<std::ptrdiff_t>(row) * out.BytesPerLine();
        if (indexed)
            UnpackIndexedRow(source, target, width, depth, colours);
        else if (masks)
            UnpackMaskedRow(source, target, width, depth, *masks);
        else
            UnpackBgrRow(source, target, width, depth / 8);
    }
    return out;
}

Rgb32Pixels ExportRgb32(const CImageObject& picture)
{
    // A handle without implementation gives the empty result.
    const CImageImpl* implementation = picture.GetImplementation();
    return implementation ? ExportRgb32(*implementation) : Rgb32Pixels{};
}
