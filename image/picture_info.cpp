#include "image/picture_info.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/byte_order.h"
#include "image/dib.h"
#include "image/dib_file.h"
#include "image/exif_orientation.h"
#include "image/extension.h"
#include "image/file_signature.h"
#include "image/file_reader.h"
#include "image/gif_image.h"
#include "image/heif_image.h"
#include "image/jpeg_image.h"
#include "image/webp_image.h"

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kPngIhdrBytes = 13;
// PNG lengths and sizes are at most 2^31 - 1.
constexpr std::uint32_t kMaxPngNumber = 0x7FFFFFFF;
// The Orientation lives in the first directory, near the start of the block; a larger
// eXIf chunk (one with a thumbnail) is read this far and no further.
constexpr std::uint32_t kMaxExifBytes = 64 * 1024;

// The chunks between IHDR and the first IDAT (or IEND), for the orientation in eXIf.
int ReadPngOrientation(CFileReader& file)
{
    for (;;) {
        std::array<std::uint8_t, 8> head{};
        if (file.Read(head.data(), 8) < 8)
            return 1;
        const std::uint32_t length = GetBigEndian32(head.data());
        if (length > kMaxPngNumber || std::memcmp(head.data() + 4, "IDAT", 4) == 0
            || std::memcmp(head.data() + 4, "IEND", 4) == 0)
            return 1;
        if (std::memcmp(head.data() + 4, "eXIf", 4) == 0) {
            std::vector<std::uint8_t> exif(std::min(length, kMaxExifBytes));
            const int got = file.Read(exif.data(), static_cast<int>(exif.size()));
            return ExifOrientation(exif.data(), static_cast<std::size_t>(got));
        }
        // The chunk's data and its CRC.
        if (file.Seek(file.Tell() + std::int64_t{length} + 4) == 0)
            return 1;
    }
}

int ReadPngInfo(const std::string& path, PictureInfo& info)
{
    CFileReader file(path);
    std::array<std::uint8_t, 8 + 8 + kPngIhdrBytes> head{};
    if (file.IsOpen() == 0 || file.Read(head.data(), static_cast<int>(head.size())) < static_cast<int>(head.size()))
        return 0;
    if (!std::equal(kPngSignature.begin(), kPngSignature.end(), head.begin())
        || GetBigEndian32(head.data() + 8) != kPngIhdrBytes || std::memcmp(head.data() + 12, "IHDR", 4) != 0)
        return 0;
    const std::uint32_t width = GetBigEndian32(head.data() + 16);
    const std::uint32_t height = GetBigEndian32(head.data() + 20);
    if (width == 0 || height == 0 || width > kMaxPngNumber || height > kMaxPngNumber)
        return 0;
    info.width = static_cast<int>(width);
    info.height = static_cast<int>(height);
    // Past the IHDR chunk's CRC.
    if (file.Seek(static_cast<std::int64_t>(head.size()) + 4) == 0)
        return 1;
    info.orientation = ReadPngOrientation(file);
    return 1;
}

// Sub-blocks up to the zero-length terminator; false at the end of the file.
bool SkipGifSubBlocks(CFileReader& file)
{
    for (;;) {
        const int size = file.NextByte();
        if (size < 0)
            return false;
        if (size == 0)
            return true;
        if (file.Skip(size) < size)
            return false;
    }
}

std::int64_t GifTableBytes(int packed)
{
    return (packed & 0x80) != 0 ? 3 * (std::int64_t{2} << (packed & 7)) : 0;
}

// The size of the first image, as the GIF reader makes its picture.
int ReadGifInfo(const std::string& path, PictureInfo& info)
{
    CFileReader file(path);
    std::array<std::uint8_t, kGifScreenBytes> screen{};
    if (file.IsOpen() == 0)
        return 0;
    const int got = file.Read(screen.data(), kGifScreenBytes);
    if (got < 4 || std::memcmp(screen.data(), "GIF8", 4) != 0)
        return 0;
    if (got < kGifScreenBytes)
        return 1;
    const std::int64_t table = GifTableBytes(screen[10]);
    if (file.Skip(table) < table)
        return 1;
    for (;;) {
        const int block = file.NextByte();
        if (block == kGifImageSeparator) {
            std::array<std::uint8_t, kGifDescriptorBytes> descriptor{};
            if (file.Read(descriptor.data(), kGifDescriptorBytes) == kGifDescriptorBytes) {
                info.width = descriptor[4] | (descriptor[5] << 8);
                info.height = descriptor[6] | (descriptor[7] << 8);
            }
            return 1;
        }
        if (block != kGifExtensionIntroducer || file.NextByte() < 0 || !SkipGifSubBlocks(file))
            return 1;
    }
}

int ReadBmpInfo(const std::string& path, PictureInfo& info)
{
    CFileReader file(path);
    if (file.IsOpen() == 0)
        return 0;
    const DibFileHeader dib = ReadDibHeader(file);
    if (dib.store.size() < static_cast<std::size_t>(kDibHeaderBytes))
        return 0;
    // The store's header already holds the positive height of a top-down file.
    const BitmapInfoHeader header = ReadInfoHeader(dib.store.data());
    info.width = header.biWidth;
    info.height = header.biHeight;
    return 1;
}

std::atomic<PictureInfoReader> databaseInfoReader{nullptr};

int ReadDatabaseInfo(const std::string& path, PictureInfo& info)
{
    const PictureInfoReader reader = databaseInfoReader.load();
    return reader != nullptr ? reader(path, info) : 0;
}

int ReadTypedInfo(const std::string& path, int type, PictureInfo& info)
{
    switch (type) {
    case kFileTypeBmp:
        return ReadBmpInfo(path, info);
    case kFileTypeJpeg:
        return ReadJpegInfo(path, info);
    case kFileTypeGif:
        return ReadGifInfo(path, info);
    case kFileTypePng:
        return ReadPngInfo(path, info);
    // Both readers show the picture as these sizes say: a WebP file's Exif is not applied,
    // and libheif turns and mirrors the picture itself, so the orientation stays 1.
    case kFileTypeWebp:
        return ReadWebpSize(path, info.width, info.height);
    case kFileTypeHeif:
        return ReadHeifSize(path, info.width, info.height);
    case kFileTypePdb:
        return ReadDatabaseInfo(path, info);
    default:
        return 0;
    }
}

}  // namespace

int ReadPictureInfo(const std::string& path, int type, PictureInfo& info)
{
    info = PictureInfo{};
    if (type == kFileTypeNone)
        type = TypeFromExtension(FindExtension(path));
    // As CImageObject::Load chooses its reader, so the header read is the one decoded.
    type = ChooseReadType(path, type);
    const int read = ReadTypedInfo(path, type, info);
    if (read == 0) {
        info = PictureInfo{};
        return 0;
    }
    const bool swapped = SwapsSides(info.orientation);
    info.displayWidth = swapped ? info.height : info.width;
    info.displayHeight = swapped ? info.width : info.height;
    return 1;
}

PictureInfoReader RegisterDatabaseInfoReader(PictureInfoReader reader)
{
    return databaseInfoReader.exchange(reader);
}

int ReadPictureInfo(const std::string& path, PictureInfo& info)
{
    return ReadPictureInfo(path, kFileTypeNone, info);
}
