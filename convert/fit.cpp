#include "convert/fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "convert/picture_load.h"
#include "image/exif_orientation.h"
#include "image/image_object.h"
#include "image/palette.h"
#include "image/picture_info.h"
#include "image/picture_source.h"
#include "image/row_sink.h"

namespace {

constexpr int kColourChannels = 3;

// Pixels of `channels` bytes each in rows `stride` apart. Whether rows run top-down or
// bottom-up does not matter, as long as the source and the result agree.
struct PixelRows {
    std::uint8_t* bits;
    int width;
    int height;
    int stride;
};

// sRGB codes to linear light and back. Filtering in linear light makes black-and-white
// detail average to the gray it looks like from afar rather than to a darker one.
class CLinearLight {
public:
    CLinearLight()
    {
        for (int code = 0; code < 256; ++code) {
            toLinear[code] = Decode(code / 255.0);
            // The light at which the nearest code changes from `code` to `code + 1`.
            if (code < 255)
                upperBounds[code] = Decode((code + 0.5) / 255.0);
        }
        for (int bucket = 0; bucket < kBuckets; ++bucket)
            firstCodes[bucket] = Search(static_cast<float>(bucket) / kBuckets);
    }
    [[nodiscard]] float Linear(std::uint8_t code) const { return toLinear[code]; }
    // The nearest code to a light level; levels outside 0..1 (a filter's lobes) are clamped.
    // The bucket gives the code at its start, and no bucket spans more than two codes, so
    // the step up ends at once.
    [[nodiscard]] std::uint8_t Code(float light) const
    {
        if (!(light > 0.0f))
            return 0;
        if (light >= 1.0f)
            return 255;
        int code = firstCodes[static_cast<std::size_t>(light * kBuckets)];
        while (code < 255 && light >= upperBounds[static_cast<std::size_t>(code)])
            ++code;
        return static_cast<std::uint8_t>(code);
    }

private:
    static float Decode(double value)
    {
        return static_cast<float>(value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4));
    }
    [[nodiscard]] std::uint8_t Search(float light) const
    {
        return static_cast<std::uint8_t>(std::upper_bound(upperBounds.begin(), upperBounds.end(), light)
                                         - upperBounds.begin());
    }
    static constexpr int kBuckets = 4096;
    std::array<float, 256> toLinear{};
    std::array<float, 255> upperBounds{};
    std::array<std::uint8_t, kBuckets> firstCodes{};
};

const CLinearLight& LinearLight()
{
    static const CLinearLight table;
    return table;
}

// How many pixels of one side are first averaged into one: the largest power of two that
// leaves the side at least twice the target, else 1. From twice the target the Mitchell
// filter still sees enough pixels to do its work (as after a JPEG's DCT scaling), and the
// side it reads stays below four times the target, so its cost follows the result.
int BlockSide(int side, int target)
{
    int factor = 1;
    while (factor <= side / 2 && (side + 2 * factor - 1) / (2 * factor) >= 2 * target)
        factor *= 2;
    return factor;
}

// Mitchell-Netravali (B = C = 1/3): keeps edges without the ringing of sharper windows.
float Mitchell(float x)
{
    x = std::fabs(x);
    if (x < 1.0f)
        return (16.0f + x * x * (21.0f * x - 36.0f)) / 18.0f;
    if (x < 2.0f)
        return (32.0f + x * (-60.0f + x * (36.0f - 7.0f * x))) / 18.0f;
    return 0.0f;
}

// The weights of one side's resampling: output pixel i reads `count[i]` pixels from
// `first[i]` on, with the weights from `start[i]` in `weights`.
struct SideWeights {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::size_t> start;
    std::vector<float> weights;
};

// Weights for `target` pixels from `side` pixels, each of which spans `span` pixels of the
// original side (a block average covers several; the last block may hold fewer, which is
// why the spacing comes from the original side). The filter widens with the shrink, so
// each output pixel sees every source pixel under it; edges are clamped. An output pixel
// gets about four weights for each source pixel it spans, so the table follows the side.
SideWeights WeightsFor(int side, int target, int originalSide, int span)
{
    SideWeights table;
    table.first.resize(static_cast<std::size_t>(target));
    table.count.resize(static_cast<std::size_t>(target));
    table.start.resize(static_cast<std::size_t>(target));
    // Source pixels per output pixel, counted in source pixels of this side.
    const double step = static_cast<double>(originalSide) / span / target;
    const double widen = std::max(1.0, step);
    const double radius = 2.0 * widen;
    std::vector<float> row;
    for (int i = 0; i < target; ++i) {
        const double centre = (i + 0.5) * step - 0.5;
        const int low = static_cast<int>(std::ceil(centre - radius));
        const int high = static_cast<int>(std::floor(centre + radius));
        const int first = std::clamp(low, 0, side - 1);
        const int last = std::clamp(high, 0, side - 1);
        row.assign(static_cast<std::size_t>(last - first + 1), 0.0f);
        float total = 0;
        for (int j = low; j <= high; ++j) {
            const float weight = Mitchell(static_cast<float>((j - centre) / widen));
            row[static_cast<std::size_t>(std::clamp(j, 0, side - 1) - first)] += weight;
            total += weight;
        }
        table.first[static_cast<std::size_t>(i)] = first;
        table.count[static_cast<std::size_t>(i)] = last - first + 1;
        table.start[static_cast<std::size_t>(i)] = table.weights.size();
        for (const float weight : row)
            table.weights.push_back(total != 0 ? weight / total : 0.0f);
    }
    return table;
}

// A picture's rows as gray or blue, green, red bytes, one row at a time: straight from the
// store when it already holds them, else unpacked into a row the reader owns.
class CRowReader {
public:
    CRowReader(const CImageImpl& picture, bool gray)
        : picture(picture), gray(gray), direct(gray ? picture.GetDepth() == 8 : picture.GetDepth() == 24)
    {
        if (!direct)
            row.resize(static_cast<std::size_t>(picture.GetWidth()) * (gray ? 1 : kColourChannels));
        // Palette pictures of 8 bits look their colours up once per entry, not once per pixel.
        lookUp = picture.GetPalette() != nullptr && picture.GetDepth() == 8;
        if (lookUp) {
            for (int i = 0; i < 256; ++i)
                (void)GetPaletteEntryRGB(picture.GetPalette(), i, entries[i][2], entries[i][1], entries[i][0]);
        }
    }
    // Row y of the store (bottom-up, as the store keeps them).
    const std::uint8_t* Row(int y)
    {
        const std::uint8_t* stored =
            picture.GetBits() + static_cast<std::size_t>(picture.GetLineBytes()) * static_cast<std::size_t>(y);
        if (direct)
            return stored;
        const int channels = gray ? 1 : kColourChannels;
        std::uint8_t* out = row.data();
        for (int x = 0; x < picture.GetWidth(); ++x, out += channels) {
            if (lookUp) {
                std::memcpy(out, entries[stored[x]].data(), kColourChannels);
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
        return row.data();
    }

private:
    const CImageImpl& picture;
    bool gray;
    bool direct;
    bool lookUp = false;
    std::array<std::array<std::uint8_t, 3>, 256> entries{};
    std::vector<std::uint8_t> row;
};

// Filters one row of linear light across with `across`: out.width x channels values.
void FilterAcross(const std::vector<float>& line, int channels, const SideWeights& across, int outWidth,
                  float* filtered)
{
    for (int x = 0; x < outWidth; ++x) {
        const auto i = static_cast<std::size_t>(x);
        const float* weight = across.weights.data() + across.start[i];
        const float* pixel = line.data() + static_cast<std::size_t>(across.first[i]) * channels;
        for (int c = 0; c < channels; ++c) {
            float sum = 0;
            for (int k = 0; k < across.count[i]; ++k)
                sum += weight[k] * pixel[static_cast<std::size_t>(k) * channels + c];
            filtered[i * channels + c] = sum;
        }
    }
}

// A shrink goes first through plain averaging of whole blocks (a power of two on each side,
// chosen per side), a row of blocks at a time, each row filtered across as it is made; the
// result's rows are then filtered down from the few filtered rows each one needs, kept in a
// ring. Every step is linear in the pixels it reads, so a picture of 262144 x 3 costs what
// any other picture of as many pixels does, and the memory follows the result's width.
//
// The source rows come one at a time, bottom-up (a picture in memory) or top-down (a file
// as it is decoded). Each source row is first summed block by block on its own, and a
// block's rows are added from its bottom row up once it is complete; so both orders make
// the same sums in the same order, and the same result to the bit. The blocks are counted
// from the bottom row, as the store keeps the rows, whichever end the rows start from.
class CBlockFit {
public:
    CBlockFit(int sourceWidth, int sourceHeight, int channels, const PixelRows& out, bool topDown)
        : sourceWidth(sourceWidth), sourceHeight(sourceHeight), channels(channels), out(out), topDown(topDown),
          blockWidth(BlockSide(sourceWidth, out.width)), blockHeight(BlockSide(sourceHeight, out.height)),
          width((sourceWidth + blockWidth - 1) / blockWidth),
          across(WeightsFor(width, out.width, sourceWidth, blockWidth)),
          down(WeightsFor((sourceHeight + blockHeight - 1) / blockHeight, out.height, sourceHeight, blockHeight)),
          outRowFloats(static_cast<std::size_t>(out.width) * channels),
          // The rows one result row reads follow on from those of the row before, never
          // going back (in either direction), so a ring as deep as the widest reach holds
          // all of them.
          depth(*std::max_element(down.count.begin(), down.count.end())),
          ring(outRowFloats * static_cast<std::size_t>(depth)), line(static_cast<std::size_t>(width) * channels),
          rowSums(line.size() * static_cast<std::size_t>(blockHeight)), sums(outRowFloats),
          nextOut(topDown ? out.height - 1 : 0)
    {
    }

    // Source row y (0 is the bottom row), `channels` bytes a pixel; the rows must come in
    // the order given to the constructor, each once.
    void AddRow(int y, const std::uint8_t* row)
    {
        const int block = y / blockHeight;
        const int y0 = block * blockHeight;
        const int rows = std::min(blockHeight, sourceHeight - y0);
        SumRow(row, rowSums.data() + line.size() * static_cast<std::size_t>(y - y0));
        if (y != (topDown ? y0 : y0 + rows - 1))
            return;
        MakeBlockRow(block, rows);
        if (topDown) {
            for (; nextOut >= 0 && down.first[static_cast<std::size_t>(nextOut)] >= block; --nextOut)
                MakeOutRow(nextOut);
        } else {
            for (; nextOut < out.height && LastBlockOf(nextOut) <= block; ++nextOut)
                MakeOutRow(nextOut);
        }
    }

private:
    [[nodiscard]] int LastBlockOf(int outRow) const
    {
        const auto i = static_cast<std::size_t>(outRow);
        return down.first[i] + down.count[i] - 1;
    }
    float* RingRow(int block)
    {
        return ring.data() + outRowFloats * static_cast<std::size_t>(block % depth);
    }

    // One row's sums of linear light over each block's columns.
    void SumRow(const std::uint8_t* row, float* blockSums) const
    {
        const CLinearLight& light = LinearLight();
        for (int bx = 0; bx < width; ++bx) {
            const int x1 = std::min((bx + 1) * blockWidth, sourceWidth);
            for (int c = 0; c < channels; ++c) {
                float sum = 0;
                for (int x = bx * blockWidth; x < x1; ++x)
                    sum += light.Linear(row[static_cast<std::size_t>(x) * channels + c]);
                blockSums[static_cast<std::size_t>(bx) * channels + c] = sum;
            }
        }
    }

    // The block averages of a complete row of blocks (the blocks at the far edges hold
    // what is left), filtered across into the ring.
    void MakeBlockRow(int block, int rows)
    {
        std::fill(line.begin(), line.end(), 0.0f);
        for (int r = 0; r < rows; ++r) {
            const float* blockSums = rowSums.data() + line.size() * static_cast<std::size_t>(r);
            for (std::size_t j = 0; j < line.size(); ++j)
                line[j] += blockSums[j];
        }
        for (int bx = 0; bx < width; ++bx) {
            const int columns = std::min(blockWidth, sourceWidth - bx * blockWidth);
            const float share = 1.0f / static_cast<float>(columns * rows);
            for (int c = 0; c < channels; ++c)
                line[static_cast<std::size_t>(bx) * channels + c] *= share;
        }
        FilterAcross(line, channels, across, out.width, RingRow(block));
    }

    void MakeOutRow(int y)
    {
        const auto i = static_cast<std::size_t>(y);
        std::fill(sums.begin(), sums.end(), 0.0f);
        const float* weight = down.weights.data() + down.start[i];
        for (int k = 0; k < down.count[i]; ++k) {
            const float* row = RingRow(down.first[i] + k);
            for (std::size_t j = 0; j < outRowFloats; ++j)
                sums[j] += weight[k] * row[j];
        }
        const CLinearLight& light = LinearLight();
        std::uint8_t* target = out.bits + static_cast<std::ptrdiff_t>(y) * out.stride;
        for (std::size_t j = 0; j < outRowFloats; ++j)
            target[j] = light.Code(sums[j]);
    }

    int sourceWidth;
    int sourceHeight;
    int channels;
    PixelRows out;
    bool topDown;
    int blockWidth;
    int blockHeight;
    int width;  // blocks across
    SideWeights across;
    SideWeights down;
    std::size_t outRowFloats;
    int depth;
    std::vector<float> ring;
    std::vector<float> line;
    std::vector<float> rowSums;  // each row of the current row of blocks, summed across
    std::vector<float> sums;
    int nextOut;  // the result row made next
};

// A picture whose pixel values are gray levels: no palette, 8 bits or less (colour types
// 0 and 4). Its one channel is resampled, so it stays gray for the gray pass.
bool HoldsGrayLevels(const CImageImpl& picture)
{
    return picture.GetPalette() == nullptr && picture.GetDepth() <= 8;
}

// Copies the source's rows, as the reader gives them, into the store of `out`, of the same size.
void CopyRows(CRowReader& reader, const PixelRows& out, int channels)
{
    const std::size_t rowBytes = static_cast<std::size_t>(out.width) * channels;
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.bits + static_cast<std::ptrdiff_t>(y) * out.stride, reader.Row(y), rowBytes);
}

// Leaves the handle without a picture: even a 0 x 0 store would count as one.
void Clear(CImageObject& picture)
{
    picture.Adopt(nullptr, ReadResult::kFailed);
}

// Fits a picture while its reader decodes it: each row the reader hands over goes into the
// block averages at once, so the memory follows the fitted picture and a few rows of the
// source, never the whole. The rows are read and fitted exactly as ResamplePicture reads
// and fits a picture's store, so the two give the same pixels.
class CFittedRows final : public CRowSink {
public:
    CFittedRows(int width, int height) : targetWidth(width), targetHeight(height) {}

    void Begin(const CImageImpl& row, int height, RowOrder order) override
    {
        begun = true;
        sourceWidth = row.GetWidth();
        sourceHeight = height;
        topDown = order == RowOrder::kTopDown;
        if (sourceWidth < 1 || sourceHeight < 1 || targetWidth < 1 || targetHeight < 1 || !row.HasStore()) {
            failed = true;
            return;
        }
        gray = HoldsGrayLevels(row);
        channels = gray ? 1 : kColourChannels;
        // Called from inside the readers' C libraries, which an exception must not cross:
        // memory that cannot be had fails the fit, as it fails ResamplePicture.
        try {
            reader.emplace(row, gray);
            pixels.resize(static_cast<std::size_t>(targetWidth) * targetHeight * channels);
            const PixelRows target{pixels.data(), targetWidth, targetHeight, targetWidth * channels};
            if (!SameSize())
                fit.emplace(sourceWidth, sourceHeight, channels, target, topDown);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    }

    void PutRow(CImageImpl& row) override
    {
        if (failed || delivered >= sourceHeight)
            return;
        const int y = topDown ? sourceHeight - 1 - delivered : delivered;
        ++delivered;
        const std::uint8_t* converted = reader->Row(0);
        if (SameSize()) {
            std::memcpy(pixels.data() + static_cast<std::size_t>(y) * targetWidth * channels, converted,
                        static_cast<std::size_t>(targetWidth) * channels);
        } else {
            fit->AddRow(y, converted);
        }
        std::memset(row.GetBits(), 0, static_cast<std::size_t>(row.GetLineBytes()));
    }

    [[nodiscard]] bool Begun() const { return begun; }

    // Hands over the rows the read did not give, as the store of a whole read keeps them:
    // `row` as the reader left it (the row the file broke off in), then rows of 0. Then
    // makes `out` the fitted picture. 1 made; 0 when the reader left no picture or memory
    // ran out, and `out` is then as it was.
    int Finish(CImageImpl& row, CImageObject& out)
    {
        if (failed || !row.HasStore() || row.GetWidth() != sourceWidth || row.GetHeight() != 1)
            return 0;
        while (delivered < sourceHeight)
            PutRow(row);
        out.Create(targetWidth, targetHeight, gray ? 8 : 24, gray ? 4 : -1);
        if (out.IsValid() == 0)
            return 0;
        const std::size_t rowBytes = static_cast<std::size_t>(targetWidth) * channels;
        for (int y = 0; y < targetHeight; ++y)
            std::memcpy(out.GetBits() + static_cast<std::ptrdiff_t>(y) * out.GetLineBytes(),
                        pixels.data() + rowBytes * static_cast<std::size_t>(y), rowBytes);
        return 1;
    }

private:
    // A filter that is not a pure sampler would soften a picture that keeps its size.
    [[nodiscard]] bool SameSize() const { return sourceWidth == targetWidth && sourceHeight == targetHeight; }

    int targetWidth;
    int targetHeight;
    int sourceWidth = 0;
    int sourceHeight = 0;
    bool topDown = false;
    bool begun = false;
    bool failed = false;
    bool gray = false;
    int channels = kColourChannels;
    int delivered = 0;
    std::optional<CRowReader> reader;
    std::optional<CBlockFit> fit;
    std::vector<std::uint8_t> pixels;  // the fitted rows, bottom-up, without padding
};

// What a fitted load asks of the reader: the fitted size in stored sides, since the reader
// counts before the picture is turned upright, and rows to `rows` for a picture stored
// upright, which is fitted row by row as it is decoded by the readers that can; one to be
// turned is turned whole first, as at the original size.
LoadRequest FittedRequest(const PictureInfo& info, const FittedSize& fitted, CFittedRows& rows)
{
    const bool swapped = SwapsSides(info.orientation);
    return LoadRequest{swapped ? fitted.height : fitted.width, swapped ? fitted.width : fitted.height,
                       info.orientation == 1 ? &rows : nullptr};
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
    if (source.IsValid() == 0 || source.GetWidth() < 1 || source.GetHeight() < 1 || width < 1 || height < 1) {
        Clear(out);
        return 0;
    }
    const bool gray = HoldsGrayLevels(*source.GetImplementation());
    const int channels = gray ? 1 : kColourChannels;
    out.Create(width, height, gray ? 8 : 24, gray ? 4 : -1);
    if (out.IsValid() == 0)
        return 0;

    const PixelRows target{out.GetBits(), width, height, out.GetLineBytes()};
    try {
        CRowReader reader(*source.GetImplementation(), gray);
        // A filter that is not a pure sampler would soften a picture that keeps its size.
        if (width == source.GetWidth() && height == source.GetHeight()) {
            CopyRows(reader, target, channels);
        } else {
            CBlockFit fit(source.GetWidth(), source.GetHeight(), channels, target, false);
            for (int y = 0; y < source.GetHeight(); ++y)
                fit.AddRow(y, reader.Row(y));
        }
    } catch (const std::bad_alloc&) {
        Clear(out);
        return 0;
    }
    return 1;
}

int FittedLoadAffords(const SourceHeader& header, int boxWidth, int boxHeight, const DecodeLimits& limits)
{
    const PictureInfo& info = header.info;
    if (!header.read || info.width < 1 || info.height < 1)
        return 1;
    const FittedSize fitted = FitSize(info.displayWidth, info.displayHeight, boxWidth, boxHeight);
    CFittedRows rows(1, 1);
    const LoadRequest request = FittedRequest(info, fitted, rows);
    return LoadAffords(header.type, info, request.minWidth, request.minHeight, request.rowSink != nullptr, limits);
}

int LoadFittedPicture(CPictureSource& source, const SourceHeader& header, int boxWidth, int boxHeight,
                      CImageObject& out, const DecodeLimits& limits)
{
    const PictureInfo& info = header.info;
    if (!header.read || info.width < 1 || info.height < 1)
        return 0;
    const FittedSize fitted = FitSize(info.displayWidth, info.displayHeight, boxWidth, boxHeight);
    CFittedRows rows(fitted.width, fitted.height);
    const LoadRequest request = FittedRequest(info, fitted, rows);
    int made = 0;
    {
        CImageObject decoded;
        // As at the original size, a picture read in part is used as far as it goes.
        (void)LoadPicture(source, header, request, decoded, limits);
        if (rows.Begun()) {
            CImageImpl* row = decoded.GetImplementation();
            made = row != nullptr ? rows.Finish(*row, out) : 0;
        } else if (decoded.GetWidth() >= 1 && decoded.GetHeight() >= 1) {
            made = ResamplePicture(decoded, fitted.width, fitted.height, out);
        }
    }
    // The decoded picture may have been far larger than the fitted one.
    ReleaseFreedMemory();
    return made;
}

int LoadFittedPicture(CPictureSource& source, int type, int boxWidth, int boxHeight, CImageObject& out)
{
    return LoadFittedPicture(source, ReadSourceHeader(source, type), boxWidth, boxHeight, out);
}

int LoadFittedPicture(const std::string& path, int type, int boxWidth, int boxHeight, CImageObject& out)
{
    CPictureSource source(path);
    return LoadFittedPicture(source, type, boxWidth, boxHeight, out);
}
