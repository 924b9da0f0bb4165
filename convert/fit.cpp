#include "convert/fit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "convert/conversion.h"
#include "convert/database_image.h"
#include "image/exif_orientation.h"
#include "image/extension.h"
#include "image/image_object.h"
#include "image/palette.h"
#include "image/picture_info.h"

namespace {

// The resizer asks for all its working memory at once; it comes from a vector the call
// owns, handed over as the resizer's allocation context. Failing to get it makes the
// resizer answer 0 rather than throw through it.
void* TakeResizeMemory(std::size_t size, void* context)
{
    auto* memory = static_cast<std::vector<std::uint8_t>*>(context);
    try {
        memory->resize(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return memory->data();
}

}  // namespace

#define STBIR_MALLOC(size, context) TakeResizeMemory(size, context)
#define STBIR_FREE(pointer, context) ((void)(pointer), (void)(context))
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

namespace {

constexpr int kColourChannels = 3;

// Pixels the resizer reads or writes: rows of `channels` bytes per pixel, `stride` apart.
struct PixelRows {
    std::uint8_t* bits;
    int width;
    int height;
    int stride;
};

// Filters in linear light: the bytes are sRGB, so black-and-white detail averages to the
// gray it looks like from afar rather than to a darker one. Channel order does not matter,
// and neither does whether rows run top-down or bottom-up, as long as both pictures agree.
bool Resize(const PixelRows& in, const PixelRows& out, int channels, stbir_filter filter)
{
    std::vector<std::uint8_t> memory;
    return stbir_resize_uint8_generic(in.bits, in.width, in.height, in.stride, out.bits, out.width, out.height,
                                      out.stride, channels, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, filter,
                                      STBIR_COLORSPACE_SRGB, &memory)
           != 0;
}

// How many times a picture is first shrunk by plain area averaging: 8, 4 or 2 while it
// stays at least twice the target size, else 1. The windowed filter's cost grows with
// the shrink factor (a 4000-pixel row into 160 reads a hundred neighbours per pixel); from
// twice the target it sees enough pixels to do its work, as after a JPEG's DCT scaling.
int PreShrinkFactor(const PixelRows& in, const PixelRows& out)
{
    for (const int factor : {8, 4, 2}) {
        if ((in.width + factor - 1) / factor >= 2 * out.width && (in.height + factor - 1) / factor >= 2 * out.height)
            return factor;
    }
    return 1;
}

// Mitchell-Netravali keeps edges without the ringing of sharper windows. A large shrink
// goes first through the library's box filter, also in linear light.
bool Shrink(const PixelRows& in, const PixelRows& out, int channels)
{
    const int factor = PreShrinkFactor(in, out);
    if (factor == 1)
        return Resize(in, out, channels, STBIR_FILTER_MITCHELL);
    const int width = (in.width + factor - 1) / factor;
    const int height = (in.height + factor - 1) / factor;
    std::vector<std::uint8_t> between(static_cast<std::size_t>(width) * height * channels);
    const PixelRows middle{between.data(), width, height, width * channels};
    return Resize(in, middle, channels, STBIR_FILTER_BOX) && Resize(middle, out, channels, STBIR_FILTER_MITCHELL);
}

// A picture whose pixel values are gray levels: no palette, 8 bits or less (colour types
// 0 and 4). Its one channel is resampled, so it stays gray for the gray pass.
bool HoldsGrayLevels(const CImageObject& picture)
{
    return picture.GetPalette() == nullptr && picture.GetDepth() <= 8;
}

// Whether the store's rows are already what the resizer reads: blue, green, red bytes, or
// one gray byte per pixel.
bool ReadsDirectly(const CImageObject& picture, bool gray)
{
    return gray ? picture.GetDepth() == 8 : picture.GetDepth() == 24;
}

// The picture's pixels as rows of blue, green, red bytes (or gray bytes), in the store's
// bottom-up order.
std::vector<std::uint8_t> UnpackPixels(const CImageObject& picture, bool gray)
{
    const int width = picture.GetWidth();
    const int height = picture.GetHeight();
    const int channels = gray ? 1 : kColourChannels;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels);
    // Palette pictures of 8 bits look their colours up once per entry, not once per pixel.
    std::array<std::array<std::uint8_t, 3>, 256> entries{};
    const bool lookUp = picture.GetPalette() != nullptr && picture.GetDepth() == 8;
    if (lookUp) {
        for (int i = 0; i < 256; ++i)
            (void)GetPaletteEntryRGB(picture.GetPalette(), i, entries[i][2], entries[i][1], entries[i][0]);
    }
    const std::uint8_t* bits = picture.GetBits();
    const std::size_t lineBytes = static_cast<std::size_t>(picture.GetLineBytes());
    std::uint8_t* out = pixels.data();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bits + lineBytes * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x, out += channels) {
            if (lookUp) {
                std::memcpy(out, entries[row[x]].data(), kColourChannels);
                continue;
            }
            std::uint8_t red = 0, green = 0, blue = 0;
            (void)picture.GetRGB(x, y, red, green, blue);
            out[0] = gray ? red : blue;
            if (!gray) {
                out[1] = green;
                out[2] = red;
            }
        }
    }
    return pixels;
}

// Copies rows of `channels` bytes per pixel into the store of `out`, of the same size.
void CopyRows(const PixelRows& in, const PixelRows& out, int channels)
{
    const std::size_t rowBytes = static_cast<std::size_t>(in.width) * channels;
    for (int y = 0; y < in.height; ++y)
        std::memcpy(out.bits + static_cast<std::ptrdiff_t>(y) * out.stride,
                    in.bits + static_cast<std::ptrdiff_t>(y) * in.stride, rowBytes);
}

// Leaves the handle without a picture: even a 0 x 0 store would count as one.
void Clear(CImageObject& picture)
{
    (void)picture.CreateImplementation({}, kFileTypeNone);
}

}  // namespace

FittedSize FitSize(int width, int height, int boxWidth, int boxHeight)
{
    if (width < 1 || height < 1 || boxWidth < 1 || boxHeight < 1 || (width <= boxWidth && height <= boxHeight))
        return {width, height};
    // In whole numbers, so that the side the box limits comes out exactly as the box and
    // the other is rounded half up: round(side x box / limitingSide).
    const std::int64_t w = width;
    const std::int64_t h = height;
    const std::int64_t boxW = boxWidth;
    const std::int64_t boxH = boxHeight;
    if (boxW * h <= boxH * w)
        return {boxWidth, static_cast<int>(std::max<std::int64_t>(1, (2 * h * boxW + w) / (2 * w)))};
    return {static_cast<int>(std::max<std::int64_t>(1, (2 * w * boxH + h) / (2 * h))), boxHeight};
}

int ResamplePicture(const CImageObject& source, int width, int height, CImageObject& out)
{
    const bool gray = HoldsGrayLevels(source);
    const int channels = gray ? 1 : kColourChannels;
    if (source.IsValid() == 0 || source.GetWidth() < 1 || source.GetHeight() < 1 || width < 1 || height < 1) {
        Clear(out);
        return 0;
    }
    out.Create(width, height, gray ? 8 : 24, gray ? 4 : -1);
    if (out.IsValid() == 0)
        return 0;

    std::vector<std::uint8_t> unpacked;
    PixelRows in{nullptr, source.GetWidth(), source.GetHeight(), source.GetLineBytes()};
    if (ReadsDirectly(source, gray)) {
        in.bits = const_cast<std::uint8_t*>(source.GetBits());
    } else {
        unpacked = UnpackPixels(source, gray);
        in.bits = unpacked.data();
        in.stride = in.width * channels;
    }
    const PixelRows target{out.GetBits(), width, height, out.GetLineBytes()};
    // A filter that is not a pure sampler would soften a picture that keeps its size.
    if (width == in.width && height == in.height) {
        CopyRows(in, target, channels);
        return 1;
    }
    if (!Shrink(in, target, channels)) {
        Clear(out);
        return 0;
    }
    return 1;
}

int LoadFittedPicture(const std::string& path, int type, int boxWidth, int boxHeight, CImageObject& out)
{
    EnableDatabaseInput();
    PictureInfo info;
    if (ReadPictureInfo(path, type, info) == 0 || info.width < 1 || info.height < 1)
        return 0;
    const FittedSize fitted = FitSize(info.displayWidth, info.displayHeight, boxWidth, boxHeight);
    // The reader counts in stored sides, before the picture is turned upright.
    const bool swapped = SwapsSides(info.orientation);
    const LoadRequest request{swapped ? fitted.height : fitted.width, swapped ? fitted.width : fitted.height};
    CImageObject decoded;
    // As at the original size, a picture read in part is used as far as it goes.
    (void)decoded.Load(path, type, request);
    if (decoded.GetWidth() < 1 || decoded.GetHeight() < 1)
        return 0;
    return ResamplePicture(decoded, fitted.width, fitted.height, out);
}

std::optional<std::string> CheckInputSize(const PictureInfo& info, int boxWidth, int boxHeight, int depth)
{
    ConvertOptions options;
    options.depth = DepthFromInt(depth).value_or(Depth::kGray16);
    if (boxWidth >= 1 && boxHeight >= 1)
        options.fit = {boxWidth, boxHeight};
    if (std::optional<Failure> refusal = CheckPictureSize(info.displayWidth, info.displayHeight, options))
        return std::string(RefusalText(refusal->refusal));
    return std::nullopt;
}
