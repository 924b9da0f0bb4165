#include "image/file_signature.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "image/byte_order.h"
#include "image/extension.h"
#include "image/file_handle.h"

namespace {

constexpr std::size_t kDatabaseTypeOffset = 60;
// ISO base media brands whose files the HEIF reader opens: HEVC stills and sequences, the
// image-format brands, and AV1 stills and sequences. A video file (isom, mp41...) is none.
constexpr std::array<std::string_view, 13> kHeifBrands = {
    "heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1", "mif2", "avif", "avis",
};

// The core header, the OS/2 ones, the info header and its later versions.
constexpr std::array<std::uint32_t, 8> kBmpInfoHeaderSizes = {12, 16, 40, 52, 56, 64, 108, 124};

bool StartsWith(const std::uint8_t* bytes, std::size_t count, std::size_t offset, std::string_view magic)
{
    return count >= offset + magic.size() && std::memcmp(bytes + offset, magic.data(), magic.size()) == 0;
}

bool IsHeifBrand(const std::uint8_t* brand)
{
    for (const std::string_view known : kHeifBrands) {
        if (std::memcmp(brand, known.data(), 4) == 0)
            return true;
    }
    return false;
}

// A leading "ftyp" box whose major brand, or one of its compatible brands that the bytes
// reach, is a HEIF brand.
bool IsHeif(const std::uint8_t* bytes, std::size_t count)
{
    if (!StartsWith(bytes, count, 4, "ftyp") || count < 12)
        return false;
    if (IsHeifBrand(bytes + 8))
        return true;
    const std::size_t boxBytes = GetBigEndian32(bytes);
    const std::size_t end = boxBytes < count ? boxBytes : count;
    // Major brand, minor version, then the compatible brands four bytes each.
    for (std::size_t at = 16; at + 4 <= end; at += 4) {
        if (IsHeifBrand(bytes + at))
            return true;
    }
    return false;
}

// "BM" and then, after the 14-byte file header, the size of one of the info headers that
// writers use: two letters alone would take any text file that starts with them.
bool IsBmp(const std::uint8_t* bytes, std::size_t count)
{
    if (!StartsWith(bytes, count, 0, "BM") || count < 18)
        return false;
    const std::uint32_t headerBytes = GetLittleEndian32(bytes + 14);
    for (const std::uint32_t known : kBmpInfoHeaderSizes) {
        if (headerBytes == known)
            return true;
    }
    return false;
}

}  // namespace

int TypeFromSignature(const std::uint8_t* bytes, std::size_t count)
{
    if (bytes == nullptr)
        return kFileTypeNone;
    // The long magic numbers first. A database begins with its title, so the short ones
    // ("GIF8", "BM") could be the start of a name: its type at byte 60 is asked before BM.
    if (StartsWith(bytes, count, 0, "\xFF\xD8\xFF"))
        return kFileTypeJpeg;
    if (StartsWith(bytes, count, 0, "\x89PNG\r\n\x1A\n"))
        return kFileTypePng;
    if (StartsWith(bytes, count, 0, "RIFF") && StartsWith(bytes, count, 8, "WEBP"))
        return kFileTypeWebp;
    if (IsHeif(bytes, count))
        return kFileTypeHeif;
    if (StartsWith(bytes, count, 0, "GIF87a") || StartsWith(bytes, count, 0, "GIF89a"))
        return kFileTypeGif;
    if (StartsWith(bytes, count, kDatabaseTypeOffset, "vIMG"))
        return kFileTypePdb;
    if (IsBmp(bytes, count))
        return kFileTypeBmp;
    return kFileTypeNone;
}

int ChooseReadType(const std::string& path, int hint)
{
    if (hint == kFileTypeNone || TypeFromExtension(std::string(ExtensionOfType(hint))) != hint)
        return hint;
    // Only a regular file is looked into: the first bytes of a FIFO or a device would be
    // gone before its reader came, and opening a FIFO without a writer would wait.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return hint;
    const FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return hint;
    std::array<std::uint8_t, kSignatureBytes> head{};
    const std::size_t got = std::fread(head.data(), 1, head.size(), file.get());
    const int sniffed = TypeFromSignature(head.data(), got);
    return sniffed != kFileTypeNone ? sniffed : hint;
}
