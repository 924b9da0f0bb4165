/*
 * Builds and reads the packed bitmap store: a 40-byte little-endian info header, optional
 * bit-field masks, a colour table, then the pixel rows. Sizes are worked out in 64 bits and
 * checked against kMaxStoreBytes and the pixel limit before anything is allocated. So CreateDib
 * returns an empty vector rather than throwing. ReadInfoHeader and WriteInfoHeader use the same
 * offsets field by field. DibBitsOffset finds the rows from the header, and SetColorIndexTable
 * rewrites the colour table in place as 16-bit indices.
 */
#include "image/dib.h"

#include <array>
#include <new>

#include "image/byte_order.h"
#include "image/image_limits.h"

namespace {

struct StandardColour {
    std::uint8_t red, green, blue;
};

// The first entries of every 16-entry block of a fresh colour table.
constexpr std::array<StandardColour, 16> kStandardColours = {{
    {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0},
    {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
    {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
}};

// Entries of the colour table a fresh store of this depth gets.
int ColourTableEntries(int depth)
{
    // Only depths of 8 bits or fewer get a table: depth 8 gives 256 entries, while 16, 24 or 32
    // give none.
    switch (depth) {
    case 1: case 2: case 4: case 8:
        return 1 << depth;
    default:
        return 0;
    }
}

// The zeroed block, or an empty one when the memory cannot be had. A refused allocation
// is the model's ordinary "no store" outcome, so it must not end the program.
std::vector<std::uint8_t> AllocateZeroed(std::size_t bytes)
{
    std::vector<std::uint8_t> block;
    try {
        block.resize(bytes);
    } catch (const std::bad_alloc&) {
        block.clear();
        block.shrink_to_fit();
    }
    return block;
}

}  // namespace

BitmapInfoHeader ReadInfoHeader(const std::uint8_t* store)
{
    BitmapInfoHeader header;
    header.biSize = GetLittleEndian32(store);
    // Signed, so a top-down file's negative height survives the read.
    header.biWidth = static_cast<std::int32_t>(GetLittleEndian32(store + 4));
    header.biHeight = static_cast<std::int32_t>(GetLittleEndian32(store + 8));
    header.biPlanes = GetLittleEndian16(store + 12);
    header.biBitCount = GetLittleEndian16(store + 14);
    header.biCompression = GetLittleEndian32(store + 16);
    header.biSizeImage = GetLittleEndian32(store + 20);
    header.biXPelsPerMeter = static_cast<std::int32_t>(GetLittleEndian32(store + 24));
    header.biYPelsPerMeter = static_cast<std::int32_t>(GetLittleEndian32(store + 28));
    header.biClrUsed = GetLittleEndian32(store + 32);
    header.biClrImportant = GetLittleEndian32(store + 36);
    return header;
}

void WriteInfoHeader(std::uint8_t* store, const BitmapInfoHeader& header)
{
    PutLittleEndian32(store, header.biSize);
    PutLittleEndian32(store + 4, static_cast<std::uint32_t>(header.biWidth));
    PutLittleEndian32(store + 8, static_cast<std::uint32_t>(header.biHeight));
    PutLittleEndian16(store + 12, header.biPlanes);
    PutLittleEndian16(store + 14, header.biBitCount);
    PutLittleEndian32(store + 16, header.biCompression);
    PutLittleEndian32(store + 20, header.biSizeImage);
    PutLittleEndian32(store + 24, static_cast<std::uint32_t>(header.biXPelsPerMeter));
    PutLittleEndian32(store + 28, static_cast<std::uint32_t>(header.biYPelsPerMeter));
    PutLittleEndian32(store + 32, header.biClrUsed);
    PutLittleEndian32(store + 36, header.biClrImportant);
}

std::int64_t DibLineBytes(int depth, int width)
{
    // A zero width is allowed and gives 0 bytes per row; a depth of zero or less is refused.
    if (depth <= 0 || width < 0)
        return -1;
    // Rows are padded to whole 32-bit words: depth 24 and width 3 give (72 + 31) / 32 * 4 = 12
    // bytes.
    const std::int64_t lineBytes = (std::int64_t{depth} * width + 31) / 32 * 4;
    return lineBytes > kMaxStoreBytes ? -1 : lineBytes;
}

std::int64_t DibStoreBytes(int depth, int width, int height)
{
    // A fresh store is always bottom-up, so a negative height is refused here, as is any depth
    // above 32.
    if (depth > 32 || height < 0)
        return -1;
    const std::int64_t lineBytes = DibLineBytes(depth, width);
    if (lineBytes < 0 || ExceedsPixelLimit(width, height))
        return -1;
    // Both factors are below 2^31, so the product cannot overflow 64 bits.
    const std::int64_t bytes = lineBytes * height + kDibReservedBytes;
    return bytes > kMaxStoreBytes ? -1 : bytes;
}

std::vector<std::uint8_t> CreateDib(int depth, int width, int height)
{
    // Depth 8, width 10, height 2: rows of (80 + 31) / 32 * 4 = 12 bytes, so 24 bytes plus
    // kDibReservedBytes.
    const std::int64_t bytes = DibStoreBytes(depth, width, height);
    if (bytes < 0)
        return {};
    std::vector<std::uint8_t> store = AllocateZeroed(static_cast<std::size_t>(bytes));
    if (store.empty())
        return store;

    const int colours = ColourTableEntries(depth);
    BitmapInfoHeader header;
    header.biSize = kDibHeaderBytes;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<std::uint16_t>(depth);
    header.biCompression = kDibRgb;
    // Counts only the rows, not the reserved header and table space.
    header.biSizeImage = static_cast<std::uint32_t>(bytes - kDibReservedBytes);
    // The full table size is recorded so that DibBitsOffset places the rows after the table.
    header.biClrUsed = static_cast<std::uint32_t>(colours);
    WriteInfoHeader(store.data(), header);

    // Only whole blocks of 16 get the standard colours: 2- and 4-entry tables stay black.
    std::uint8_t* table = store.data() + kDibHeaderBytes;
    // Depth 8 repeats the 16 colours in each of its 16 blocks, and depth 4 fills its single block.
    for (int i = 0; i + 16 <= colours; i += 16) {
        for (int k = 0; k < 16; ++k) {
            std::uint8_t* entry = table + 4 * (i + k);
            // Entries are stored blue, green, red, with the fourth byte left zero.
            entry[0] = kStandardColours[k].blue;
            entry[1] = kStandardColours[k].green;
            entry[2] = kStandardColours[k].red;
        }
    }
    return store;
}

std::int64_t DibBitsOffset(const std::uint8_t* store)
{
    const BitmapInfoHeader header = ReadInfoHeader(store);
    // For an 8-bit store with 256 entries and no masks, the rows start at 40 + 4 * 256 = 1064.
    const std::int64_t masks = header.biCompression == kDibBitFields ? kDibMaskBytes : 0;
    return std::int64_t{header.biSize} + 4 * std::int64_t{header.biClrUsed} + masks;
}

void SetColorIndexTable(std::vector<std::uint8_t>& store)
{
    if (store.size() < kDibHeaderBytes)
        return;
    const BitmapInfoHeader header = ReadInfoHeader(store.data());
    // A biClrUsed of 0 means the full table for depths up to 8, for example 16 entries at depth 4.
    std::int64_t count = header.biClrUsed;
    if (count == 0 && header.biBitCount <= 8)
        count = std::int64_t{1} << header.biBitCount;
    if (count == 0 || (count == 3 && header.biCompression == kDibBitFields))
        return;
    const std::int64_t masks = header.biCompression == kDibBitFields ? kDibMaskBytes : 0;
    // The indices overwrite the colour table, which begins right after the header and any masks.
    const std::int64_t start = std::int64_t{header.biSize} + masks;
    // The indices must stay inside the colour table the header declares; a table that
    // is not there (biClrUsed 0) has no room, and the pixel rows behind it must survive.
    const std::int64_t tableBytes = 4 * std::int64_t{header.biClrUsed};
    // Each index takes 2 of an entry's 4 bytes, so 256 indices fill the first 512 bytes of a
    // 1024-byte table.
    if (2 * count > tableBytes || start + 2 * count > static_cast<std::int64_t>(store.size()))
        return;
    std::uint8_t* table = store.data() + start;
    // Entry i becomes index i, so the bytes after the first 2 * count are left as they were.
    for (std::int64_t i = 0; i < count; ++i)
        PutLittleEndian16(table + 2 * i, static_cast<std::uint32_t>(i));
}
