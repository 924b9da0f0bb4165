#include "web/picture_header.h"

#include <algorithm>
#include <cstring>

#include "image/byte_order.h"
#include "image/exif_orientation.h"
#include "convert/extension.h"
#include "convert/picture_load.h"

namespace {

using Outcome = PictureHeader::Outcome;

// No format read here allows a side above PNG's 2^31 - 1, which still fits an int.
constexpr std::int64_t kMaxSide = 0x7FFFFFFF;

PictureHeader Sized(std::int64_t width, std::int64_t height)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return {};
    return {Outcome::kRead, static_cast<int>(width), static_cast<int>(height)};
}

// The answer when the bytes end before the size: more are asked for unless there are none.
PictureHeader Short(bool wholeFile)
{
    return {wholeFile ? Outcome::kNotPicture : Outcome::kNeedMore, 0, 0};
}

bool IsJpegFrameMarker(int marker)
{
    // SOF0..SOF15, less DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool IsStandaloneJpegMarker(int marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

bool IsProgressiveJpegMarker(int marker)
{
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

// The markers up to the first scan header, as the decoder walks them: bytes between
// segments are passed over as it passes them, the first Exif APP1 segment gives the
// orientation, the frame header the size, and a scan of fewer components than the frame
// (or a progressive frame) says the file has several scans.
PictureHeader ReadJpeg(const std::uint8_t* bytes, std::size_t count, bool wholeFile)
{
    std::size_t at = 2;
    int orientation = 0;
    PictureHeader frame;
    int components = 0;
    for (;;) {
        while (at < count && bytes[at] != 0xFF)
            ++at;
        while (at < count && bytes[at] == 0xFF)
            ++at;
        if (at >= count)
            return Short(wholeFile);
        const int marker = bytes[at++];
        if (marker == 0x00 || IsStandaloneJpegMarker(marker))
            continue;
        // The end, or a second start, before the first scan: nothing to decode.
        if (marker == 0xD9 || marker == 0xD8)
            return {};
        if (at + 2 > count)
            return Short(wholeFile);
        const std::size_t length = GetBigEndian16(bytes + at);
        if (length < 2)
            return {};
        if (marker == 0xDA) {
            if (frame.outcome != Outcome::kRead)
                return {};
            if (at + 3 > count)
                return Short(wholeFile);
            frame.multiScan = frame.multiScan || bytes[at + 2] < components;
            return frame;
        }
        if (IsJpegFrameMarker(marker)) {
            if (length < 8 || frame.outcome == Outcome::kRead)
                return {};
            if (at + 8 > count)
                return Short(wholeFile);
            const int height = GetBigEndian16(bytes + at + 3);
            const int width = GetBigEndian16(bytes + at + 5);
            // A height given later by a DNL segment is refused by the decoder as well.
            frame = SwapsSides(orientation) ? Sized(height, width) : Sized(width, height);
            if (frame.outcome != Outcome::kRead)
                return {};
            components = bytes[at + 7];
            frame.multiScan = IsProgressiveJpegMarker(marker);
            // One component is always in one scan, unless the frame is progressive.
            if (frame.multiScan || components == 1)
                return frame;
        }
        if (marker == 0xE1 && orientation == 0) {
            if (at + length > count)
                return Short(wholeFile);
            const int exif = ExifOrientationFromApp1(bytes + at + 2, length - 2);
            // Only an Exif block settles it; XMP also comes in APP1.
            if (exif != 1 || (length >= 8 && std::memcmp(bytes + at + 2, "Exif\0\0", 6) == 0))
                orientation = exif;
        }
        at += length;
    }
}

PictureHeader ReadPng(const std::uint8_t* bytes, std::size_t count, bool wholeFile)
{
    constexpr std::size_t kThroughIhdrSides = 8 + 8 + 8;
    if (count < kThroughIhdrSides)
        return Short(wholeFile);
    if (GetBigEndian32(bytes + 8) != 13 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return {};
    return Sized(GetBigEndian32(bytes + 16), GetBigEndian32(bytes + 20));
}

// Past `at`'s sub-blocks up to their zero terminator; `count` when they run past the end.
std::size_t SkipGifSubBlocks(const std::uint8_t* bytes, std::size_t count, std::size_t at)
{
    while (at < count && bytes[at] != 0)
        at += 1 + std::size_t{bytes[at]};
    return at < count ? at + 1 : count;
}

PictureHeader ReadGif(const std::uint8_t* bytes, std::size_t count, bool wholeFile)
{
    constexpr std::size_t kScreenBytes = 13;
    constexpr std::size_t kDescriptorBytes = 9;
    if (count < kScreenBytes)
        return Short(wholeFile);
    const int screenWidth = GetLittleEndian16(bytes + 6);
    const int screenHeight = GetLittleEndian16(bytes + 8);
    const int packed = bytes[10];
    std::size_t at = kScreenBytes + ((packed & 0x80) != 0 ? 3 * (std::size_t{2} << (packed & 7)) : 0);
    for (;;) {
        if (at >= count)
            return wholeFile ? Sized(screenWidth, screenHeight) : Short(false);
        if (bytes[at] == 0x2C) {
            if (at + 1 + kDescriptorBytes > count)
                return Short(wholeFile);
            const int frameWidth = GetLittleEndian16(bytes + at + 5);
            const int frameHeight = GetLittleEndian16(bytes + at + 7);
            return Sized(std::max(screenWidth, frameWidth), std::max(screenHeight, frameHeight));
        }
        if (bytes[at] != 0x21)
            return Sized(screenWidth, screenHeight);
        at = SkipGifSubBlocks(bytes, count, at + 2);
    }
}

PictureHeader ReadBmp(const std::uint8_t* bytes, std::size_t count, bool wholeFile)
{
    constexpr std::uint32_t kCoreHeaderBytes = 12;
    if (count < 26)
        return Short(wholeFile);
    if (GetLittleEndian32(bytes + 14) == kCoreHeaderBytes)
        return Sized(GetLittleEndian16(bytes + 18), GetLittleEndian16(bytes + 20));
    const auto width = static_cast<std::int32_t>(GetLittleEndian32(bytes + 18));
    const auto height = static_cast<std::int32_t>(GetLittleEndian32(bytes + 22));
    // A negative height only says the rows are stored top-down.
    return Sized(width, height < 0 ? -std::int64_t{height} : height);
}

std::uint32_t GetLittleEndian24(const std::uint8_t* in)
{
    return std::uint32_t{in[0]} | (std::uint32_t{in[1]} << 8) | (std::uint32_t{in[2]} << 16);
}

// The first chunk gives the size: a lossy frame's, a lossless one's, or the extended
// format's canvas.
PictureHeader ReadWebp(const std::uint8_t* bytes, std::size_t count, bool wholeFile)
{
    constexpr std::size_t kThroughSizes = 30;
    if (count < kThroughSizes)
        return Short(wholeFile);
    const std::uint8_t* chunk = bytes + 12;
    const std::uint8_t* data = chunk + 8;
    if (std::memcmp(chunk, "VP8 ", 4) == 0) {
        if (data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A)
            return {};
        return Sized(GetLittleEndian16(data + 6) & 0x3FFF, GetLittleEndian16(data + 8) & 0x3FFF);
    }
    if (std::memcmp(chunk, "VP8L", 4) == 0) {
        if (data[0] != 0x2F)
            return {};
        const std::uint32_t bits = GetLittleEndian32(data + 1);
        return Sized((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (std::memcmp(chunk, "VP8X", 4) == 0)
        return Sized(std::int64_t{GetLittleEndian24(data + 4)} + 1, std::int64_t{GetLittleEndian24(data + 7)} + 1);
    return {};
}

}  // namespace

PictureHeader ReadPictureHeader(const std::uint8_t* bytes, std::size_t count, bool wholeFile)
{
    if (bytes == nullptr)
        return {};
    const int type = TypeFromSignature(bytes, std::min(count, kSignatureBytes));
    // Too few bytes to tell the format yet.
    if (type == kFileTypeNone && count < kSignatureBytes)
        return Short(wholeFile);
    switch (type) {
    case kFileTypeJpeg:
        return ReadJpeg(bytes, count, wholeFile);
    case kFileTypePng:
        return ReadPng(bytes, count, wholeFile);
    case kFileTypeGif:
        return ReadGif(bytes, count, wholeFile);
    case kFileTypeBmp:
        return ReadBmp(bytes, count, wholeFile);
    case kFileTypeWebp:
        return ReadWebp(bytes, count, wholeFile);
    default:
        // HEIF and AVIF, image databases and anything else: the browser has no decoder for
        // most of them, and the page no header reader for the rest.
        return {};
    }
}
