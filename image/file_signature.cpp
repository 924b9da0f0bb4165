#include "image/file_signature.h"

#include <array>
#include <cstring>
#include <string_view>

#include "image/byte_order.h"

namespace {

// ISO base media brands whose files the HEIF reader opens: HEVC stills and sequences, the
// image-format brands, and AV1 stills and sequences. A video file (isom, mp41...) is none.
constexpr std::array<std::string_view, 13> kHeifBrands = {
    "heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1", "mif2", "avif", "avis",
};

// The core header, the OS/2 ones, the info header and its later versions.
constexpr std::array<std::uint32_t, 8> kBmpInfoHeaderSizes = {12, 16, 40, 52, 56, 64, 108, 124};
// Bits a pixel; 0 is the count of a JPEG or PNG inside a BMP.
constexpr std::array<std::uint16_t, 8> kBmpBitCounts = {0, 1, 2, 4, 8, 16, 24, 32};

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

bool IsPngSignature(const std::uint8_t* bytes, std::size_t count)
{
    return StartsWith(bytes, count, 0, "\x89PNG\r\n\x1A\n");
}

// The signature and then the IHDR chunk's length and name, which every PNG has first.
bool IsPngWithHeader(const std::uint8_t* bytes, std::size_t count)
{
    return IsPngSignature(bytes, count) && StartsWith(bytes, count, 8, std::string_view("\0\0\0\x0DIHDR", 8));
}

// "BM" and then, after the 14-byte file header, the size of one of the info headers that
// writers use: two letters alone would take any text file that starts with them.
bool IsBmpSignature(const std::uint8_t* bytes, std::size_t count)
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

// The signature, one plane and a bit count that a BMP has. The plane count lies past byte
// 21, where a title that starts like a BMP (it may even hold the header size, "(" and the
// zeros after the title) has only zeros or letters left.
bool IsBmpWithHeader(const std::uint8_t* bytes, std::size_t count)
{
    if (!IsBmpSignature(bytes, count))
        return false;
    // The 12-byte core header keeps its sides in 16 bits, every later one in 32.
    const std::size_t planesAt = GetLittleEndian32(bytes + 14) == 12 ? 22 : 26;
    if (count < planesAt + 4 || GetLittleEndian16(bytes + planesAt) != 1)
        return false;
    const std::uint16_t bitCount = GetLittleEndian16(bytes + planesAt + 2);
    for (const std::uint16_t known : kBmpBitCounts) {
        if (bitCount == known)
            return true;
    }
    return false;
}

}  // namespace

SniffMatch SniffBmp(std::span<const std::uint8_t> first, std::int64_t)
{
    if (!IsBmpSignature(first.data(), first.size()))
        return SniffMatch::kNone;
    return IsBmpWithHeader(first.data(), first.size()) ? SniffMatch::kHeader : SniffMatch::kBareSignature;
}

SniffMatch SniffJpeg(std::span<const std::uint8_t> first, std::int64_t)
{
    return StartsWith(first.data(), first.size(), 0, "\xFF\xD8\xFF") ? SniffMatch::kMagic : SniffMatch::kNone;
}

SniffMatch SniffGif(std::span<const std::uint8_t> first, std::int64_t)
{
    const bool magic = StartsWith(first.data(), first.size(), 0, "GIF87a")
                       || StartsWith(first.data(), first.size(), 0, "GIF89a");
    return magic ? SniffMatch::kMagic : SniffMatch::kNone;
}

SniffMatch SniffPng(std::span<const std::uint8_t> first, std::int64_t)
{
    if (IsPngWithHeader(first.data(), first.size()))
        return SniffMatch::kHeader;
    return IsPngSignature(first.data(), first.size()) ? SniffMatch::kMagic : SniffMatch::kNone;
}

SniffMatch SniffWebp(std::span<const std::uint8_t> first, std::int64_t)
{
    const bool magic = StartsWith(first.data(), first.size(), 0, "RIFF")
                       && StartsWith(first.data(), first.size(), 8, "WEBP");
    return magic ? SniffMatch::kMagic : SniffMatch::kNone;
}

SniffMatch SniffHeif(std::span<const std::uint8_t> first, std::int64_t)
{
    return IsHeif(first.data(), first.size()) ? SniffMatch::kMagic : SniffMatch::kNone;
}
