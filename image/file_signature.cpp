#include "image/file_signature.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "image/byte_order.h"
#include "image/extension.h"
#include "image/file_handle.h"
#include "image/regular_file.h"

namespace {

// The database header: the title fills bytes 0 to 31, the offsets of the application and
// sort blocks sit at 52 and 56, type and creator at 60 and 64, the record count at 76, and
// the record list follows at 78, eight bytes an entry, each starting with its data offset.
constexpr std::size_t kDatabaseAppInfoOffset = 52;
constexpr std::size_t kDatabaseSortInfoOffset = 56;
constexpr std::size_t kDatabaseTypeOffset = 60;
constexpr std::size_t kDatabaseCountOffset = 76;
constexpr std::size_t kDatabaseListOffset = 78;
constexpr std::size_t kDatabaseEntryBytes = 8;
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

// An offset that is either absent (0) or points past the record list and into the file.
bool BlockOffsetFits(std::uint32_t offset, std::size_t listEnd, std::int64_t fileBytes)
{
    return offset == 0 || (offset >= listEnd && (fileBytes < 0 || offset <= fileBytes));
}

// An image database, known by its header rather than by its first bytes, which are its
// title: the type at byte 60, at least one record, a record list that ends inside the
// file, and the first record and the optional blocks after that list and inside the file.
// Any creator is taken, since other writers of this kind of database sign with their own.
bool IsImageDatabase(const std::uint8_t* bytes, std::size_t count, std::int64_t fileBytes)
{
    if (!StartsWith(bytes, count, kDatabaseTypeOffset, "vIMG") || count < kDatabaseListOffset + 4)
        return false;
    const std::size_t records = GetBigEndian16(bytes + kDatabaseCountOffset);
    const std::size_t listEnd = kDatabaseListOffset + records * kDatabaseEntryBytes;
    if (records == 0 || (fileBytes >= 0 && listEnd > static_cast<std::uint64_t>(fileBytes)))
        return false;
    const std::uint32_t firstRecord = GetBigEndian32(bytes + kDatabaseListOffset);
    return firstRecord != 0 && BlockOffsetFits(firstRecord, listEnd, fileBytes)
           && BlockOffsetFits(GetBigEndian32(bytes + kDatabaseAppInfoOffset), listEnd, fileBytes)
           && BlockOffsetFits(GetBigEndian32(bytes + kDatabaseSortInfoOffset), listEnd, fileBytes);
}

}  // namespace

int TypeFromSignature(const std::uint8_t* bytes, std::size_t count, std::int64_t fileBytes)
{
    if (bytes == nullptr)
        return kFileTypeNone;
    // A database begins with its title, which may spell any magic number, even a file's
    // first few dozen bytes, so each signature counts for as much as it holds. A PNG's
    // IHDR and a BMP's info header reach past what a title typed by a user can hold, and
    // win over type letters at byte 60 that may be pixels; a database's sound header wins
    // over the short magic numbers that a title can spell; those come last.
    if (IsPngWithHeader(bytes, count))
        return kFileTypePng;
    if (IsBmpWithHeader(bytes, count))
        return kFileTypeBmp;
    if (IsImageDatabase(bytes, count, fileBytes))
        return kFileTypePdb;
    if (StartsWith(bytes, count, 0, "\xFF\xD8\xFF"))
        return kFileTypeJpeg;
    if (IsPngSignature(bytes, count))
        return kFileTypePng;
    if (StartsWith(bytes, count, 0, "RIFF") && StartsWith(bytes, count, 8, "WEBP"))
        return kFileTypeWebp;
    if (IsHeif(bytes, count))
        return kFileTypeHeif;
    if (StartsWith(bytes, count, 0, "GIF87a") || StartsWith(bytes, count, 0, "GIF89a"))
        return kFileTypeGif;
    if (IsBmpSignature(bytes, count))
        return kFileTypeBmp;
    return kFileTypeNone;
}

int ChooseReadType(const std::string& path, int hint)
{
    if (hint == kFileTypeNone || TypeFromExtension(std::string(ExtensionOfType(hint))) != hint)
        return hint;
    // One open that never waits, checked on its own descriptor and read through it: a
    // name switched to a FIFO or a device after any earlier look is refused here, not
    // waited on, and its reader's own open refuses it too.
    const FilePtr file(OpenRegularFile(path));
    if (!file)
        return hint;
    struct stat status {};
    const std::int64_t fileBytes = ::fstat(::fileno(file.get()), &status) == 0 ? status.st_size : -1;
    std::array<std::uint8_t, kSignatureBytes> head{};
    const std::size_t got = std::fread(head.data(), 1, head.size(), file.get());
    const int sniffed = TypeFromSignature(head.data(), got, fileBytes);
    return sniffed != kFileTypeNone ? sniffed : hint;
}
