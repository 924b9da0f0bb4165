#include "convert/convert_image.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <vector>

#include "convert/encode_lz77.h"
#include "convert/encode_rle.h"
#include "convert/halftone.h"
#include "convert/palm_database.h"
#include "image/byte_order.h"
#include "image/image_object.h"
#include "image/palette.h"

namespace {

constexpr int kRecordHeaderBytes = static_cast<int>(sizeof(ImageRecordHeader));
// The record header keeps width and height in 16 bits.
constexpr std::int64_t kMaxRecordDimension = 0xFFFF;
// 1/255 as the gamma formula has always used it.
constexpr double kUnitStep = 0.00392156862745098;

// What the output depth fixes.
struct DepthLayout {
    int levels;
    int pixelsPerByte;
    int widthMultiple;
    std::uint8_t depthCode;
    int previewShift;
};

// A depth other than 0 and 1 means 16 levels.
DepthLayout LayoutOf(int depth)
{
    switch (depth) {
    case kDepthBlackWhite:
        return {2, 8, 16, 0xFF, 7};
    case kDepthGray4:
        return {4, 4, 8, 0x00, 6};
    default:
        return {16, 2, 4, 0x7F, 4};
    }
}

std::int64_t PaddedWidth(const DepthLayout& layout, std::int64_t width)
{
    return (width + layout.widthMultiple - 1) / layout.widthMultiple * layout.widthMultiple;
}

ImageRecordHeader MakeRecordHeader(const DepthLayout& layout, const char* title, int compression,
                                   int paddedWidth, int height)
{
    ImageRecordHeader header{};
    // A title of 32 characters or more fills the field with no zero byte.
    if (title != nullptr)
        std::memcpy(header.name, title, strnlen(title, sizeof header.name));
    header.compression = static_cast<std::uint8_t>(compression);
    header.depthCode = layout.depthCode;
    std::memset(header.fillWord1, 0xFF, sizeof header.fillWord1);
    std::memset(header.fillWord2, 0xFF, sizeof header.fillWord2);
    PutBigEndian16(header.width, static_cast<std::uint32_t>(paddedWidth));
    PutBigEndian16(header.height, static_cast<std::uint32_t>(height));
    return header;
}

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

void Halftone(CImageObject& work, int dither, int levels)
{
    if (dither == kDitherOrdered)
        DitherOrdered(work, levels);
    else if (dither == kDitherDiffusion)
        DiffuseError(work, levels);
    else
        QuantizePlain(work, levels);
}

// Packs the level indices as their complements (0 white), the picture's top row first.
// `pixels` holds height rows of rowBytes zero bytes on entry.
void PackLevels(const CImageObject& work, const DepthLayout& layout, int rowBytes, std::uint8_t* pixels)
{
    const int width = work.GetWidth();
    const int height = work.GetHeight();
    const int bitsPerPixel = 8 / layout.pixelsPerByte;
    const int top = layout.levels - 1;
    const std::uint8_t* const bits = work.GetBits();
    for (int r = 0; r < height; ++r) {
        // The work image keeps the bottom row at y = 0.
        const std::uint8_t* const levels =
            bits + static_cast<std::ptrdiff_t>(height - 1 - r) * work.GetLineBytes();
        std::uint8_t* const out = pixels + static_cast<std::ptrdiff_t>(r) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const int stored = (top - levels[x]) & top;
            const int shift = 8 - bitsPerPixel - (x % layout.pixelsPerByte) * bitsPerPixel;
            out[x / layout.pixelsPerByte] |= static_cast<std::uint8_t>(stored << shift);
        }
    }
}

// Replaces the pixel data by the chosen encoding when that makes the record shorter;
// otherwise marks the record uncompressed. Answers the record size, or -1 when the
// encoder's buffer cannot be had.
std::int64_t Compress(std::vector<std::uint8_t>& record, int compression, ImageRecordHeader& header)
{
    const std::int64_t size = static_cast<std::int64_t>(record.size());
    if (compression != kCompressRle && compression != kCompressLz77)
        return size;
    const int count = static_cast<int>(size - kRecordHeaderBytes);
    std::vector<std::uint8_t> encoded(static_cast<std::size_t>(2 * size));
    const int length = compression == kCompressRle
                           ? EncodeRle(encoded.data(), record.data(), count)
                           : EncodeLz77(encoded.data(), record.data() + kRecordHeaderBytes, count);
    if (length >= 0 && length + std::int64_t{kRecordHeaderBytes} < size) {
        std::memcpy(record.data() + kRecordHeaderBytes, encoded.data(), static_cast<std::size_t>(length));
        return length + kRecordHeaderBytes;
    }
    header.compression = kCompressNone;
    return size;
}

int WriteImageDatabase(const char* outputPath, const DBInfo& info, const std::uint8_t* record, int size)
{
    CPalmDatabaseWriter database(outputPath, info);
    if (!database.AppendRecord(record, size, kImageRecordAttributes, 0, kImageRecordUniqueId))
        return kConvertWriteFailed;
    return database.Close() ? kConvertWritten : kConvertWriteFailed;
}

// File mode after the halftoning: pack, compress, put the header in front, write.
int WriteRecord(const CImageObject& work, const DepthLayout& layout, const char* outputPath,
                const char* title, int compression, const DBInfo& info)
{
    const int width = work.GetWidth();
    const int height = work.GetHeight();
    const std::int64_t paddedWidth = PaddedWidth(layout, width);
    const int rowBytes = static_cast<int>(paddedWidth / layout.pixelsPerByte);
    ImageRecordHeader header =
        MakeRecordHeader(layout, title, compression, static_cast<int>(paddedWidth), height);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(
        kRecordHeaderBytes + std::int64_t{rowBytes} * height));
    PackLevels(work, layout, rowBytes, record.data() + kRecordHeaderBytes);
    const std::int64_t size = Compress(record, compression, header);
    std::memcpy(record.data(), &header, sizeof header);
    return WriteImageDatabase(outputPath, info, record.data(), static_cast<int>(size));
}

// Preview mode after the halftoning: the levels painted into a blank copy of the source,
// unspread (the top level shows as 128, 192 or 240).
std::unique_ptr<CImageObject> PaintPreview(const CImageObject& source, const CImageObject& work,
                                           const DepthLayout& layout)
{
    auto preview = std::make_unique<CImageObject>(source);
    const int width = work.GetWidth();
    const int height = work.GetHeight();
    const std::uint8_t* const bits = work.GetBits();
    // On a palette picture each level becomes the index nearest its gray, found once.
    const bool byIndex = (preview->GetColorType() & 1) != 0;
    std::vector<int> levelIndex(static_cast<std::size_t>(layout.levels), -1);
    if (byIndex) {
        if (preview->GetPalette() == nullptr)
            return preview;
        for (int level = 0; level < layout.levels; ++level) {
            const auto v = static_cast<std::uint8_t>(level << layout.previewShift);
            levelIndex[static_cast<std::size_t>(level)] = NearestPaletteIndex(preview->GetPalette(), v, v, v);
        }
    }
    // An 8-bit palette copy takes its indices straight into the store, as in FillGray.
    std::uint8_t* const previewBits = byIndex && preview->GetDepth() == 8 ? preview->GetBits() : nullptr;
    if (previewBits != nullptr) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* const levels = bits + static_cast<std::ptrdiff_t>(y) * work.GetLineBytes();
            std::uint8_t* const out = previewBits + static_cast<std::ptrdiff_t>(y) * preview->GetLineBytes();
            for (int x = 0; x < width; ++x)
                out[x] = static_cast<std::uint8_t>(levelIndex[levels[x] & (layout.levels - 1)]);
        }
        return preview;
    }
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* const levels = bits + static_cast<std::ptrdiff_t>(y) * work.GetLineBytes();
        for (int x = 0; x < width; ++x) {
            const int level = levels[x] & (layout.levels - 1);
            if (byIndex) {
                (void)preview->SetIndex(x, y, levelIndex[static_cast<std::size_t>(level)]);
            } else {
                const auto v = static_cast<std::uint8_t>(level << layout.previewShift);
                (void)preview->SetRGB(x, y, v, v, v);
            }
        }
    }
    return preview;
}

void Report(int* outcome, int value)
{
    if (outcome != nullptr)
        *outcome = value;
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

int FitsImageRecord(int depth, int width, int height)
{
    if (width < 0 || height < 0)
        return 0;
    const DepthLayout layout = LayoutOf(depth);
    return PaddedWidth(layout, width) <= kMaxRecordDimension && height <= kMaxRecordDimension ? 1 : 0;
}

std::unique_ptr<CImageObject> ConvertImage(int depth, const CImageObject& source,
                                           const char* outputPath, const char* title,
                                           int compression, int dither, float gamma, int* outcome)
{
    const bool fileMode = outputPath != nullptr;
    const DBInfo info = MakeImageDatabaseInfo(title, DatabaseTimeNow());
    const DepthLayout layout = LayoutOf(depth);
    const int width = source.GetWidth();
    const int height = source.GetHeight();
    if (fileMode && !FitsImageRecord(depth, width, height)) {
        Report(outcome, kConvertTooLarge);
        return nullptr;
    }
    CImageObject work;
    if (width > 0 && height > 0)
        work.Create(width, height, 8, 4);
    if (!work.IsValid()) {
        // No picture, or no memory for its work image: nothing to write or show.
        if (fileMode)
            Report(outcome, kConvertWriteFailed);
        return nullptr;
    }
    std::uint8_t gammaTable[256];
    BuildGammaTable(gammaTable, gamma);
    FillGray(source, gammaTable, work);
    Halftone(work, dither, layout.levels);
    if (!fileMode)
        return PaintPreview(source, work, layout);
    Report(outcome, WriteRecord(work, layout, outputPath, title, compression, info));
    return nullptr;
}
