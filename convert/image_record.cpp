#include "convert/image_record.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "convert/encode_lz77.h"
#include "convert/encode_rle.h"
#include "convert/messages.h"
#include "convert/text_encoding.h"
#include "image/byte_order.h"
#include "image/image_object.h"

namespace {

constexpr int kRecordHeaderBytes = static_cast<int>(sizeof(ImageRecordHeader));
// The record header keeps width and height in 16 bits.
constexpr std::int64_t kMaxRecordDimension = 0xFFFF;
// The most output the stream bytes can stand for, as numerator / denominator. RLE: a
// repeat run of two bytes gives at most 128 bytes. LZ77: a group of one flag byte and
// eight two-byte references gives at most 8 x 33 bytes.
constexpr std::int64_t kRleBestOut = 128;
constexpr std::int64_t kRleBestIn = 2;
constexpr std::int64_t kLz77BestOut = 8 * 33;
constexpr std::int64_t kLz77BestIn = 1 + 8 * 2;

// What the output depth fixes in the record.
struct DepthLayout {
    int levels;
    int pixelsPerByte;
    int widthMultiple;
    std::uint8_t depthCode;
};

DepthLayout LayoutOf(Depth depth)
{
    switch (depth) {
    case Depth::kBlackWhite:
        return {2, 8, 16, 0xFF};
    case Depth::kGray4:
        return {4, 4, 8, 0x00};
    default:
        return {16, 2, 4, 0x7F};
    }
}

std::int64_t PaddedWidth(const DepthLayout& layout, std::int64_t width)
{
    return (width + layout.widthMultiple - 1) / layout.widthMultiple * layout.widthMultiple;
}

ImageRecordHeader MakeRecordHeader(const DepthLayout& layout, const std::string& title, Compression compression,
                                   int paddedWidth, int height)
{
    ImageRecordHeader header{};
    // A title of 32 characters or more fills the field with no zero byte.
    std::memcpy(header.name, title.c_str(), strnlen(title.c_str(), sizeof header.name));
    header.compression = static_cast<std::uint8_t>(compression);
    header.depthCode = layout.depthCode;
    std::memset(header.fillWord1, 0xFF, sizeof header.fillWord1);
    std::memset(header.fillWord2, 0xFF, sizeof header.fillWord2);
    PutBigEndian16(header.width, static_cast<std::uint32_t>(paddedWidth));
    PutBigEndian16(header.height, static_cast<std::uint32_t>(height));
    return header;
}

// One row at a fixed number of pixels a byte, the first pixel in the high bits; the bytes
// of the padding past the last pixel stay as they are (zero).
template <int kPixelsPerByte>
void PackRow(const std::uint8_t* levels, int width, int top, std::uint8_t* out)
{
    constexpr int kBitsPerPixel = 8 / kPixelsPerByte;
    const auto stored = [top](std::uint8_t level) { return static_cast<unsigned>((top - level) & top); };
    const int fullBytes = width / kPixelsPerByte;
    for (int b = 0; b < fullBytes; ++b, levels += kPixelsPerByte) {
        unsigned value = 0;
        for (int i = 0; i < kPixelsPerByte; ++i)
            value = value << kBitsPerPixel | stored(levels[i]);
        out[b] = static_cast<std::uint8_t>(value);
    }
    const int rest = width - fullBytes * kPixelsPerByte;
    if (rest > 0) {
        unsigned value = 0;
        for (int i = 0; i < rest; ++i)
            value = value << kBitsPerPixel | stored(levels[i]);
        out[fullBytes] = static_cast<std::uint8_t>(value << (8 - rest * kBitsPerPixel));
    }
}

// Packs the level indices as their complements (0 white), the picture's top row first.
// `pixels` holds height rows of rowBytes zero bytes on entry.
void PackLevels(const CImageObject& work, const DepthLayout& layout, int rowBytes, std::uint8_t* pixels)
{
    const int width = work.GetWidth();
    const int height = work.GetHeight();
    const int top = layout.levels - 1;
    const std::uint8_t* const bits = work.GetBits();
    for (int r = 0; r < height; ++r) {
        // The work image keeps the bottom row at y = 0.
        const std::uint8_t* const levels =
            bits + static_cast<std::ptrdiff_t>(height - 1 - r) * work.GetLineBytes();
        std::uint8_t* const out = pixels + static_cast<std::ptrdiff_t>(r) * rowBytes;
        switch (layout.pixelsPerByte) {
        case 8:
            PackRow<8>(levels, width, top, out);
            break;
        case 4:
            PackRow<4>(levels, width, top, out);
            break;
        default:
            PackRow<2>(levels, width, top, out);
            break;
        }
    }
}

// Replaces the pixel data by the chosen encoding when that makes the record shorter, and
// shortens the record; otherwise marks the record uncompressed.
void Compress(std::vector<std::uint8_t>& record, Compression compression, ImageRecordHeader& header)
{
    if (compression == Compression::kNone)
        return;
    const std::int64_t size = static_cast<std::int64_t>(record.size());
    const int count = static_cast<int>(size - kRecordHeaderBytes);
    const std::uint8_t* const pixels = record.data() + kRecordHeaderBytes;
    const bool rle = compression == Compression::kRle;
    std::vector<std::uint8_t> encoded(
        static_cast<std::size_t>(rle ? RleWorstCaseBytes(count) : Lz77WorstCaseBytes(count)));
    const int length = rle ? EncodeRle(encoded.data(), pixels, count) : EncodeLz77(encoded.data(), pixels, count);
    if (length >= 0 && length + std::int64_t{kRecordHeaderBytes} < size) {
        std::memcpy(record.data() + kRecordHeaderBytes, encoded.data(), static_cast<std::size_t>(length));
        record.resize(static_cast<std::size_t>(length + kRecordHeaderBytes));
        return;
    }
    header.compression = static_cast<std::uint8_t>(Compression::kNone);
}

// Text of a fixed field up to its first zero byte.
std::string FieldText(const char* field, std::size_t capacity)
{
    const char* end = static_cast<const char*>(std::memchr(field, 0, capacity));
    return std::string(field, end ? static_cast<std::size_t>(end - field) : capacity);
}

// Pixels per byte for each bit count, and the width multiple that keeps rows even-sized.
int WidthMultiple(int bitsPerPixel)
{
    return 2 * (8 / bitsPerPixel);
}

// 1 when `length` stored bytes of this compression can give exactly `expected` bytes of
// pixels: the stored data themselves, or a stream no longer than the codec's best ratio
// allows. Checked before anything is allocated.
bool CanExpandTo(int compression, std::int64_t length, std::int64_t expected)
{
    if (expected > kMaxImageRecordPixelBytes)
        return false;
    if (compression == static_cast<int>(Compression::kNone))
        return length == expected;
    const bool rle = compression == static_cast<int>(Compression::kRle);
    const std::int64_t bestOut = rle ? kRleBestOut : kLz77BestOut;
    const std::int64_t bestIn = rle ? kRleBestIn : kLz77BestIn;
    // A group cut short gives less per byte than a whole one, so no rounding is needed.
    return expected * bestIn <= length * bestOut;
}

// Expands the pixel data behind the header into exactly `expected` bytes; CanExpandTo
// has passed.
bool ExpandPixels(int compression, const std::uint8_t* data, std::int64_t length, std::int64_t expected,
                  std::vector<std::uint8_t>& pixels)
{
    assert(CanExpandTo(compression, length, expected));
    if (compression == static_cast<int>(Compression::kNone)) {
        pixels.assign(data, data + length);
        return true;
    }
    const bool rle = compression == static_cast<int>(Compression::kRle);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(expected));
    const int count = static_cast<int>(expected);
    const int streamLength = static_cast<int>(length);
    const int decoded = rle ? DecodeRle(out.data(), count, data, streamLength)
                            : DecodeLz77(out.data(), count, data, streamLength);
    if (decoded != count)
        return false;
    pixels = std::move(out);
    return true;
}

// What a record read so far promises and holds: the bytes its rows unpack to, and the
// packed bytes after its header. Checking and decoding must agree on both.
std::int64_t ExpectedPixelBytes(const ImageRecord& image)
{
    return std::int64_t{image.rowBytes} * image.height;
}

std::int64_t PackedLength(std::size_t recordSize)
{
    return static_cast<std::int64_t>(recordSize - sizeof(ImageRecordHeader));
}

}  // namespace

int FitsImageRecord(Depth depth, int width, int height)
{
    if (width < 0 || height < 0)
        return 0;
    const DepthLayout layout = LayoutOf(depth);
    return PaddedWidth(layout, width) <= kMaxRecordDimension && height <= kMaxRecordDimension ? 1 : 0;
}

std::vector<std::uint8_t> BuildImageRecord(const CImageObject& levels, Depth depth, Compression compression,
                                           const std::string& title)
{
    const int width = levels.GetWidth();
    const int height = levels.GetHeight();
    if (!levels.IsValid() || width <= 0 || height <= 0 || !FitsImageRecord(depth, width, height))
        return {};
    // A compression outside the list would give a record no reader can decode.
    if (!CompressionFromInt(static_cast<int>(compression)))
        return {};
    const DepthLayout layout = LayoutOf(depth);
    const std::int64_t paddedWidth = PaddedWidth(layout, width);
    const int rowBytes = static_cast<int>(paddedWidth / layout.pixelsPerByte);
    ImageRecordHeader header = MakeRecordHeader(layout, Utf8ToWindows1252(title), compression, static_cast<int>(paddedWidth), height);
    std::vector<std::uint8_t> record(
        static_cast<std::size_t>(kRecordHeaderBytes + std::int64_t{rowBytes} * height));
    PackLevels(levels, layout, rowBytes, record.data() + kRecordHeaderBytes);
    Compress(record, compression, header);
    std::memcpy(record.data(), &header, sizeof header);
    return record;
}

int BitsPerPixelFromDepthCode(int depthCode)
{
    switch (depthCode) {
    case 0xFF:
        return 1;
    case 0x00:
        return 2;
    case 0x7F:
    case 0x02:
        return 4;
    default:
        return -1;
    }
}

std::optional<Compression> CompressionFromRecordCode(int code)
{
    if (code == 0x09)
        return Compression::kRle;
    return CompressionFromInt(code);
}

std::string UnsupportedRecordReason(const ImageRecordHeader& header)
{
    const int compression = header.compression;
    const int depthCode = header.depthCode;
    std::string reason;
    const auto add = [&reason](const char* what, int code) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(code));
        reason += (reason.empty() ? "" : ", ") + std::string(what) + " " + hex;
    };
    if (BitsPerPixelFromDepthCode(depthCode) < 0)
        add(kUnsupportedImageTypeReason, depthCode);
    if (!CompressionFromRecordCode(compression))
        add(kUnsupportedCompressionReason, compression);
    return reason;
}

int ReadImageRecordFields(const std::uint8_t* record, std::size_t size, ImageRecord& out)
{
    if (record == nullptr || size < sizeof(ImageRecordHeader))
        return 0;
    ImageRecord image;
    std::memcpy(&image.header, record, sizeof image.header);
    image.name = FieldText(image.header.name, sizeof image.header.name);
    const std::optional<Compression> codec = CompressionFromRecordCode(image.header.compression);
    image.compression = codec ? static_cast<int>(*codec) : -1;
    image.bitsPerPixel = BitsPerPixelFromDepthCode(image.header.depthCode);
    image.width = GetBigEndian16(image.header.width);
    image.height = GetBigEndian16(image.header.height);
    out = std::move(image);
    return 1;
}

int ReadImageRecordHeader(const std::uint8_t* record, std::size_t size, ImageRecord& out)
{
    ImageRecord image;
    if (!ReadImageRecordFields(record, size, image))
        return 0;
    if (image.bitsPerPixel < 0 || image.compression < 0)
        return 0;
    if (image.width % WidthMultiple(image.bitsPerPixel) != 0)
        return 0;
    image.rowBytes = image.width * image.bitsPerPixel / 8;
    if (!CanExpandTo(image.compression, PackedLength(size), ExpectedPixelBytes(image)))
        return 0;
    out = std::move(image);
    return 1;
}

int DecodeImageRecord(const std::uint8_t* record, std::size_t size, ImageRecord& out)
{
    ImageRecord image;
    if (!ReadImageRecordHeader(record, size, image))
        return 0;
    if (!ExpandPixels(image.compression, record + sizeof(ImageRecordHeader), PackedLength(size),
                      ExpectedPixelBytes(image), image.pixels))
        return 0;
    out = std::move(image);
    return 1;
}

int ImageRecordValue(const ImageRecord& record, int x, int row)
{
    assert(x >= 0 && x < record.width && row >= 0 && row < record.height);
    const int bits = record.bitsPerPixel;
    const std::uint8_t byte = record.pixels[static_cast<std::size_t>(row) * record.rowBytes + x * bits / 8];
    // The leftmost pixel of a byte takes its most significant bits.
    const int shift = 8 - bits - (x * bits) % 8;
    return (byte >> shift) & ((1 << bits) - 1);
}
