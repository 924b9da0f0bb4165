#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/convert_options.h"

class CImageObject;

// The image record header, 58 bytes, 16-bit numbers big-endian.
struct ImageRecordHeader {
    char name[32];
    std::uint8_t compression;
    std::uint8_t depthCode;
    std::uint8_t reserved[16];
    std::uint8_t fillWord1[2];
    std::uint8_t fillWord2[2];
    std::uint8_t width[2];
    std::uint8_t height[2];
};
static_assert(sizeof(ImageRecordHeader) == 58);

// 1 when a picture of this size fits the record's 16-bit width and height at `depth`
// (the width once padded to whole, even-sized rows); 0 otherwise or for negative sizes.
[[nodiscard]] int FitsImageRecord(Depth depth, int width, int height);

// The whole image record for a picture of level indices (0 darkest .. levels - 1, 8 bits
// a pixel, bottom row at y = 0, as the halftoning leaves it): the levels packed as their
// complements, the picture's top row first, encoded with `compression` when that makes the
// record shorter (header byte 32 says which), behind the 58-byte header named with the
// first 32 characters of `title` (UTF-8, stored as Windows-1252: see Utf8ToWindows1252). Empty when `levels` has no pixels or does not fit the
// header (see FitsImageRecord).
[[nodiscard]] std::vector<std::uint8_t> BuildImageRecord(const CImageObject& levels, Depth depth,
                                                         Compression compression, const std::string& title);

// An image record with its pixels expanded.
struct ImageRecord {
    ImageRecordHeader header{};
    std::string name;      // the name field up to its first zero byte (at most 32 characters)
    int compression = 0;   // the codec: 0, 1 or 2 (header.compression keeps the stored code)
    int bitsPerPixel = 0;  // 1, 2 or 4, from the depth code
    int width = 0;         // padded width in pixels
    int height = 0;
    int rowBytes = 0;
    std::vector<std::uint8_t> pixels;  // height rows of rowBytes, top row first, uncompressed
};

// Bits per pixel for a depth code, or -1 for any other code. The converter writes 0xFF,
// 0x00 and 0x7F; other writers store 16 grays as 0x02, which is read as 0x7F.
[[nodiscard]] int BitsPerPixelFromDepthCode(int depthCode);
// The codec of a stored compression code, or nothing for a code no writer uses. The
// converter writes 0, 1 and 2; other writers mark an RLE record of 16 grays with 0x09, whose
// stream is the same RLE as 1.
[[nodiscard]] std::optional<Compression> CompressionFromRecordCode(int code);
// Why a record with this header cannot be read here: "unsupported image type 0x05",
// "unsupported compression 0x03", or both joined by ", ". Empty when both codes are known
// (a fault of another kind, if any).
[[nodiscard]] std::string UnsupportedRecordReason(const ImageRecordHeader& header);
// The header's fields as stored, with no check but its length: `compression` and
// `bitsPerPixel` are -1 for a code no writer uses, `rowBytes` 0 and `pixels` empty. 1 read,
// 0 for a record shorter than its header. For showing the header of a record that is not read.
[[nodiscard]] int ReadImageRecordFields(const std::uint8_t* record, std::size_t size, ImageRecord& out);
// The most pixel bytes a record may expand to; a larger claim is refused before anything
// is allocated. The converter writes at most 131070 bytes of pixels (a picture one pixel
// wide, padded to a whole row, 65535 rows high), so this leaves room for records that
// other programs write.
constexpr std::int64_t kMaxImageRecordPixelBytes = std::int64_t{16} << 20;
// Reads and checks an image record's header without expanding anything (`pixels` stays
// empty). 1 read; 0 for a record shorter than its header, an unknown compression or depth
// code, a width that does not fill whole even-sized rows, or a size that the stored bytes
// could not give: uncompressed data that are not exactly height rows, a stream shorter
// than the codec's best ratio allows, or more than kMaxImageRecordPixelBytes.
[[nodiscard]] int ReadImageRecordHeader(const std::uint8_t* record, std::size_t size, ImageRecord& out);
// Decodes an image record of any compression. 1 decoded; 0 where ReadImageRecordHeader
// refuses, or for pixel data that do not give exactly height rows. Allocates at most
// kMaxImageRecordPixelBytes for the pixels.
[[nodiscard]] int DecodeImageRecord(const std::uint8_t* record, std::size_t size, ImageRecord& out);
// The stored value of pixel x in row `row` (0 = top): 0 is white, 2^bits - 1 is black.
[[nodiscard]] int ImageRecordValue(const ImageRecord& record, int x, int row);
