#include "image/dib_file.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <cstring>

#include "image/byte_order.h"
#include "image/dib.h"
#include "image/file_reader.h"
#include "image/image_limits.h"
#include "image/palette.h"

namespace {

constexpr int kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;
// The largest information header written today has 124 bytes; a size far beyond that is
// not a bitmap header but damage, and would only make us skip through the whole file.
constexpr std::uint32_t kMaxInfoHeaderBytes = 4096;
// Room for the 40 header bytes and the red, green, blue and alpha masks behind them.
constexpr int kHeaderWithMasksBytes = kDibHeaderBytes + 16;
constexpr int kMaskBytes = 12;
// Deeper pictures never index their colour table, so only this many entries are kept.
constexpr std::uint32_t kMaxKeptColours = 256;
// How far the uncompressed pixel area a header claims may exceed the pixel bytes the file
// holds. A download cut short still loads, its missing pixels 0, unless what is missing
// is more than this; a few bytes that claim hundreds of megabytes are refused before the
// store is allocated and cleared for them.
constexpr std::int64_t kMaxMissingPixelBytes = std::int64_t{64} << 20;

// The information header as the file gives it, with what the store needs to know about it.
struct FileInfo {
    BitmapInfoHeader header;
    bool core = false;                      // 12-byte header with 3-byte colour entries
    std::array<std::uint8_t, kMaskBytes> masks{};
    std::uint32_t offBits = 0;              // pixel offset from the file header; 0: none
};

bool IsBitFields(std::uint32_t compression)
{
    return compression == kDibBitFields || compression == kDibAlphaBitFields;
}

// Reads the 14-byte file header when there is one. Without "BM" the data is a bare packed
// bitmap, and the reader goes back to where it started.
bool ReadFileHeader(CFileReader& file, std::int64_t start, FileInfo& info)
{
    std::array<std::uint8_t, kFileHeaderBytes> bytes{};
    if (file.Read(bytes.data(), kFileHeaderBytes) < kFileHeaderBytes)
        return false;
    if (bytes[0] == 'B' && bytes[1] == 'M') {
        info.offBits = GetLittleEndian32(bytes.data() + 10);
        return true;
    }
    info.offBits = 0;
    return file.Seek(start) == 1;
}

bool ReadCoreHeader(CFileReader& file, FileInfo& info)
{
    std::array<std::uint8_t, kCoreHeaderBytes - 4> bytes{};
    if (file.Read(bytes.data(), static_cast<int>(bytes.size())) < static_cast<int>(bytes.size()))
        return false;
    info.core = true;
    info.header.biSize = kDibHeaderBytes;
    info.header.biWidth = GetLittleEndian16(bytes.data());
    info.header.biHeight = GetLittleEndian16(bytes.data() + 2);
    info.header.biPlanes = GetLittleEndian16(bytes.data() + 4);
    info.header.biBitCount = GetLittleEndian16(bytes.data() + 6);
    return true;
}

// A 40-byte or larger header. Bit masks start at byte 40 counted from the header's start,
// inside a header of 52 bytes or more, right behind a 40-byte one; so the colour table
// starts after the header or after the masks, whichever ends later.
bool ReadInfoHeaderFields(CFileReader& file, std::uint32_t size, FileInfo& info)
{
    std::array<std::uint8_t, kHeaderWithMasksBytes> bytes{};
    if (file.Read(bytes.data() + 4, kDibHeaderBytes - 4) < kDibHeaderBytes - 4)
        return false;
    info.header = ReadInfoHeader(bytes.data());
    info.header.biSize = size;
    const std::uint32_t maskArea = info.header.biCompression == kDibAlphaBitFields ? 16
                                   : info.header.biCompression == kDibBitFields  ? kMaskBytes
                                                                                 : 0;
    const std::uint32_t headerEnd = std::max(size, kDibHeaderBytes + maskArea);
    const int more = static_cast<int>(std::min<std::uint32_t>(headerEnd, kHeaderWithMasksBytes)) - kDibHeaderBytes;
    if (file.Read(bytes.data() + kDibHeaderBytes, more) < more)
        return false;
    const std::int64_t rest = std::int64_t{headerEnd} - kDibHeaderBytes - more;
    if (rest > 0 && file.Skip(rest) < rest)
        return false;
    std::copy_n(bytes.begin() + kDibHeaderBytes, kMaskBytes, info.masks.begin());
    return true;
}

bool ReadInfo(CFileReader& file, FileInfo& info)
{
    std::array<std::uint8_t, 4> sizeBytes{};
    if (file.Read(sizeBytes.data(), 4) < 4)
        return false;
    const std::uint32_t size = GetLittleEndian32(sizeBytes.data());
    if (size == kCoreHeaderBytes)
        return ReadCoreHeader(file, info);
    if (size < kDibHeaderBytes || size > kMaxInfoHeaderBytes)
        return false;
    return ReadInfoHeaderFields(file, size, info);
}

bool IsKnownDepth(int depth)
{
    return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 24
           || depth == 32;
}

// Only the combinations that have a meaning for the pixel data; anything else (embedded
// JPEG or PNG data, masks on palette pictures, run lengths at the wrong depth) is refused
// rather than shown as noise.
bool IsReadableCompression(std::uint32_t compression, int depth)
{
    switch (compression) {
    case kDibRgb:
        return true;
    case kDibRle8:
        return depth == 8;
    case kDibRle4:
        return depth == 4;
    case kDibBitFields:
    case kDibAlphaBitFields:
        return depth == 16 || depth == 32;
    default:
        return false;
    }
}

// Bytes of the uncompressed bottom-up pixel area, or -1 when the sizes are damaged or the
// picture is above the limits every reader applies.
std::int64_t PixelAreaBytes(const BitmapInfoHeader& header)
{
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT_MIN)
        return -1;
    const std::int64_t width = header.biWidth;
    const std::int64_t height = header.biHeight < 0 ? -std::int64_t{header.biHeight} : header.biHeight;
    if (ExceedsPixelLimit(width, height))
        return -1;
    const std::int64_t lineBytes = DibLineBytes(header.biBitCount, header.biWidth);
    if (lineBytes <= 0 || lineBytes > (kMaxStoreBytes - kDibReservedBytes - kMaskBytes) / height)
        return -1;
    return lineBytes * height;
}

// Entries the file's colour table has: biClrUsed, or every value of a palette depth.
std::uint32_t FileColourCount(const FileInfo& info)
{
    const int depth = info.header.biBitCount;
    if (!info.core && info.header.biClrUsed != 0)
        return info.header.biClrUsed;
    return depth <= 8 ? (1u << depth) : 0;
}

// Entries the store keeps: what pixel values can reach, at most 256, and with a file
// header no more than lie before the pixel data. Writers that leave out unused entries
// then give a shorter palette, and a damaged count cannot make the table swallow the
// pixels. `start` is the file offset of the bitmap, `tableAt` that of its table.
std::uint32_t KeptColourCount(const FileInfo& info, std::int64_t start, std::int64_t tableAt)
{
    const int depth = info.header.biBitCount;
    const std::uint32_t reachable = depth <= 8 ? (1u << depth) : kMaxKeptColours;
    std::int64_t kept = std::min(FileColourCount(info), reachable);
    if (info.offBits != 0)
        kept = std::clamp<std::int64_t>((start + info.offBits - tableAt) / (info.core ? 3 : 4), 0, kept);
    return static_cast<std::uint32_t>(kept);
}

// The 40-byte header the store carries: positive height, the uncompressed area, and the
// colour count of the table that follows it.
BitmapInfoHeader StoreHeader(const FileInfo& info, std::int64_t areaBytes, std::uint32_t colours)
{
    BitmapInfoHeader out = info.header;
    out.biSize = kDibHeaderBytes;
    if (out.biHeight < 0)
        out.biHeight = -out.biHeight;
    out.biCompression = IsBitFields(info.header.biCompression) ? kDibBitFields : kDibRgb;
    out.biSizeImage = static_cast<std::uint32_t>(areaBytes);
    out.biClrUsed = colours;
    out.biClrImportant = std::min(out.biClrImportant, out.biClrUsed);
    return out;
}

// Reads the kept colour entries into the store at `at` as blue, green, red, 0. Core
// entries have three bytes and are widened. A file that ends inside its table leaves the
// missing entries 0, as it leaves its missing pixels.
void ReadColourTable(CFileReader& file, const FileInfo& info, std::uint32_t kept, std::uint8_t* at)
{
    const int entryBytes = info.core ? 3 : 4;
    static_cast<void>(file.Read(at, static_cast<int>(kept) * entryBytes));
    if (info.core) {
        // From the last entry down, so no entry is overwritten before it has been moved.
        for (int i = static_cast<int>(kept) - 1; i >= 0; --i) {
            at[4 * i + 3] = 0;
            at[4 * i + 2] = at[3 * i + 2];
            at[4 * i + 1] = at[3 * i + 1];
            at[4 * i] = at[3 * i];
        }
    }
}

// Where run-length data lands, a row at a time in the file's order: Line(y) is the row
// that file row y is decoded into, asked for with y never going down.
class CRleRows {
public:
    virtual ~CRleRows() = default;
    virtual std::uint8_t* Line(int y) = 0;
};

// The uncompressed bottom-up rows of the store.
class CStoreRleRows final : public CRleRows {
public:
    CStoreRleRows(std::uint8_t* rows, std::int64_t lineBytes, int height, bool topDown)
        : rows(rows), lineBytes(lineBytes), height(height), topDown(topDown)
    {
    }
    std::uint8_t* Line(int y) override { return rows + (topDown ? height - 1 - y : y) * lineBytes; }

private:
    std::uint8_t* rows;
    std::int64_t lineBytes;
    int height;
    bool topDown;
};

// One row handed to a CDibRowTarget as soon as the data move past it; rows skipped by a
// delta escape are handed over as 0.
class CStreamedRleRows final : public CRleRows {
public:
    CStreamedRleRows(CDibRowTarget& target, std::uint8_t* row) : target(target), row(row) {}
    std::uint8_t* Line(int y) override
    {
        for (; current < y; ++current)
            target.RowDone();
        return row;
    }
    // Hands over the row in place and every row after it up to the height.
    void FinishRows(int height) { Line(height); }

private:
    CDibRowTarget& target;
    std::uint8_t* row;
    int current = 0;
};

struct RleFormat {
    int width = 0;
    int height = 0;
    int depth = 0;
};

void PutRlePixel(const RleFormat& format, std::uint8_t* line, int x, int value)
{
    if (x >= format.width)
        return;
    if (format.depth == 8) {
        line[x] = static_cast<std::uint8_t>(value);
        return;
    }
    std::uint8_t& byte = line[x / 2];
    byte = (x % 2 == 0) ? static_cast<std::uint8_t>((byte & 0x0F) | (value << 4))
                        : static_cast<std::uint8_t>((byte & 0xF0) | (value & 0x0F));
}

// Decodes RLE8 or RLE4 data until the end-of-bitmap mark, the last row or the end of the
// file. Pixels outside the picture are dropped, and x is held at the width so that any
// number of runs on one line cannot overflow it.
bool DecodeRle(CFileReader& file, const RleFormat& format, CRleRows& rows)
{
    int x = 0;
    int y = 0;  // in file order: 0 is the first row the file stores
    std::uint8_t* line = rows.Line(0);
    while (y < format.height) {
        const int count = file.NextByte();
        const int second = file.NextByte();
        if (count < 0 || second < 0)
            return false;
        if (count > 0) {
            const int shown = std::min(count, format.width - x);
            for (int i = 0; i < shown; ++i) {
                const int value = format.depth == 8 ? second : (i % 2 == 0 ? second >> 4 : second & 0x0F);
                PutRlePixel(format, line, x + i, value);
            }
            x = std::min(x + count, format.width);
            continue;
        }
        if (second == 0) {
            x = 0;
            ++y;
            if (y < format.height)
                line = rows.Line(y);
        } else if (second == 1) {
            return true;
        } else if (second == 2) {
            const int dx = file.NextByte();
            const int dy = file.NextByte();
            if (dx < 0 || dy < 0)
                return false;
            x = std::min(x + dx, format.width);
            y += dy;
            if (y < format.height)
                line = rows.Line(y);
        } else {
            // A literal run; its bytes are padded to an even count.
            int current = 0;
            for (int i = 0; i < second; ++i) {
                if (format.depth == 8 || i % 2 == 0) {
                    current = file.NextByte();
                    if (current < 0)
                        return false;
                }
                const int value = format.depth == 8 ? current : (i % 2 == 0 ? current >> 4 : current & 0x0F);
                PutRlePixel(format, line, x + i, value);
            }
            x = std::min(x + second, format.width);
            const int dataBytes = format.depth == 8 ? second : (second + 1) / 2;
            if (dataBytes % 2 != 0 && file.NextByte() < 0)
                return false;
        }
    }
    return true;
}

// Whether the file can be holding enough of the pixel area for the store to be worth
// allocating. Run-length data cannot be bounded this way: a delta escape skips any number
// of pixels with four bytes, so there only the size limits of PixelAreaBytes apply. A file
// whose size cannot be told is given the benefit of the doubt.
bool HoldsEnoughPixelData(const CFileReader& file, std::uint32_t fileCompression, std::int64_t areaBytes)
{
    if (fileCompression == kDibRle8 || fileCompression == kDibRle4)
        return true;
    const std::int64_t present = file.BytesLeft();
    return present < 0 || areaBytes - present <= kMaxMissingPixelBytes;
}

// Uncompressed rows in file order; a short file leaves the rest of the area 0.
bool ReadRows(CFileReader& file, std::uint8_t* rows, std::int64_t lineBytes, int height, bool topDown)
{
    for (int i = 0; i < height; ++i) {
        const int row = topDown ? height - 1 - i : i;
        const int count = static_cast<int>(lineBytes);
        if (file.Read(rows + row * lineBytes, count) < count)
            return false;
    }
    return true;
}

}  // namespace

DibFileHeader ReadDibHeader(CFileReader& file)
{
    DibFileHeader result;
    const std::int64_t start = file.Tell();
    FileInfo info;
    if (!ReadFileHeader(file, start, info) || !ReadInfo(file, info))
        return result;
    const int depth = info.header.biBitCount;
    if (!IsKnownDepth(depth) || !IsReadableCompression(info.header.biCompression, depth))
        return result;
    const std::int64_t areaBytes = PixelAreaBytes(info.header);
    if (areaBytes < 0)
        return result;

    const BitmapInfoHeader header = StoreHeader(info, areaBytes, KeptColourCount(info, start, file.Tell()));
    const int maskBytes = header.biCompression == kDibBitFields ? kMaskBytes : 0;
    std::vector<std::uint8_t> store(kDibHeaderBytes + maskBytes + 4 * std::size_t{header.biClrUsed});
    WriteInfoHeader(store.data(), header);
    std::copy_n(info.masks.begin(), maskBytes, store.begin() + kDibHeaderBytes);
    ReadColourTable(file, info, header.biClrUsed, store.data() + kDibHeaderBytes + maskBytes);

    if (info.offBits != 0) {
        if (file.Seek(start + info.offBits) == 0)
            return result;
    } else {
        // Without an offset the pixels follow the file's whole table, kept or not.
        const std::int64_t skipped = std::int64_t{FileColourCount(info) - header.biClrUsed} * (info.core ? 3 : 4);
        file.Skip(skipped);
    }
    result.store = std::move(store);
    result.fileCompression = IsBitFields(info.header.biCompression) ? kDibBitFields : info.header.biCompression;
    result.topDown = info.header.biHeight < 0;
    return result;
}

std::vector<std::uint8_t> ReadDibFile(CFileReader& file, bool& complete)
{
    complete = false;
    if (file.IsOpen() == 0)
        return {};
    DibFileHeader dib = ReadDibHeader(file);
    if (dib.store.empty())
        return {};
    std::vector<std::uint8_t> store = std::move(dib.store);
    const BitmapInfoHeader header = ReadInfoHeader(store.data());
    if (!HoldsEnoughPixelData(file, dib.fileCompression, header.biSizeImage))
        return {};
    const std::size_t rowsAt = store.size();
    store.resize(rowsAt + header.biSizeImage);

    const std::int64_t lineBytes = DibLineBytes(header.biBitCount, header.biWidth);
    assert(lineBytes > 0 && lineBytes * header.biHeight == std::int64_t{header.biSizeImage});
    std::uint8_t* rows = store.data() + rowsAt;
    if (dib.fileCompression == kDibRle8 || dib.fileCompression == kDibRle4) {
        CStoreRleRows target(rows, lineBytes, header.biHeight, dib.topDown);
        complete = DecodeRle(file, RleFormat{header.biWidth, header.biHeight, header.biBitCount}, target);
    } else {
        complete = ReadRows(file, rows, lineBytes, header.biHeight, dib.topDown);
    }
    return store;
}

int ReadDibFileRows(CFileReader& file, CDibRowTarget& target)
{
    if (file.IsOpen() == 0)
        return -1;
    DibFileHeader dib = ReadDibHeader(file);
    if (dib.store.empty())
        return -1;
    std::vector<std::uint8_t> store = std::move(dib.store);
    BitmapInfoHeader header = ReadInfoHeader(store.data());
    if (!HoldsEnoughPixelData(file, dib.fileCompression, header.biSizeImage))
        return -1;
    const int height = header.biHeight;
    const std::int64_t lineBytes = DibLineBytes(header.biBitCount, header.biWidth);
    header.biHeight = 1;
    header.biSizeImage = static_cast<std::uint32_t>(lineBytes);
    WriteInfoHeader(store.data(), header);
    store.resize(store.size() + static_cast<std::size_t>(lineBytes));
    std::uint8_t* row = target.Begin(std::move(store), height, dib.topDown);
    if (row == nullptr)
        return -1;
    if (dib.fileCompression == kDibRle8 || dib.fileCompression == kDibRle4) {
        CStreamedRleRows rows(target, row);
        if (!DecodeRle(file, RleFormat{header.biWidth, height, header.biBitCount}, rows))
            return 0;
        rows.FinishRows(height);
        return 1;
    }
    const int count = static_cast<int>(lineBytes);
    for (int i = 0; i < height; ++i) {
        if (file.Read(row, count) < count)
            return 0;
        target.RowDone();
    }
    return 1;
}

std::unique_ptr<CPalette> PaletteFromDib(const std::vector<std::uint8_t>& store)
{
    if (store.size() < static_cast<std::size_t>(kDibHeaderBytes))
        return nullptr;
    const BitmapInfoHeader header = ReadInfoHeader(store.data());
    if (header.biBitCount == 0 || header.biBitCount > 8)
        return nullptr;
    const std::uint64_t count = header.biClrUsed != 0 ? header.biClrUsed : (1u << header.biBitCount);
    const std::uint64_t tableAt = kDibHeaderBytes + (header.biCompression == kDibBitFields ? kMaskBytes : 0);
    if (tableAt + 4 * count > store.size())
        return nullptr;
    std::vector<PaletteEntry> entries(count);
    const std::uint8_t* table = store.data() + tableAt;
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = PaletteEntry{table[4 * i + 2], table[4 * i + 1], table[4 * i]};
    return std::make_unique<CPalette>(std::move(entries));
}
