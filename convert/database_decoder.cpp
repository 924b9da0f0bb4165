#include "convert/database_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "convert/image_record.h"
#include "convert/messages.h"
#include "convert/palm_database.h"
#include "image/byte_order.h"
#include "image/image_limits.h"
#include "image/image_object.h"
#include "image/picture_info.h"
#include "image/picture_source.h"

namespace {

// A reduced picture samples at most this many pixels a side of each block it averages, so
// its cost follows its own size, never the record's.
constexpr int kSamplesPerSide = 4;
// Steps of the table that turns linear light back into 8-bit gray.
constexpr int kLinearSteps = 4096;

// The image record header's fields as they stand, before any pixels are expanded.
struct RecordShape {
    int bitsPerPixel = 0;
    int width = 0;
    int height = 0;
};

// A database file read once: the container is parsed in place, so the first record's
// bytes are never copied out of `bytes`.
struct DatabaseFile {
    std::vector<std::uint8_t> bytes;
    PalmDatabase database;  // the records' data stay empty

    [[nodiscard]] const std::uint8_t* FirstRecord() const { return bytes.data() + database.records[0].offset; }
    [[nodiscard]] std::size_t FirstRecordSize() const
    {
        return PalmRecordEnd(database, 0, bytes.size()) - database.records[0].offset;
    }
};

// The file, bounded by the largest image database, and its container and type.
DatabaseImageResult ReadContainer(CPictureSource& source, DatabaseFile& file)
{
    switch (ReadDatabaseBytes(source, file.bytes, kMaxImageDatabaseFileBytes)) {
    case DatabaseFileRead::kRead:
        break;
    case DatabaseFileRead::kNotRegular:
        return DatabaseImageResult::kNotRegular;
    case DatabaseFileRead::kTooLarge:
        return DatabaseImageResult::kFileTooLarge;
    default:
        return DatabaseImageResult::kUnreadable;
    }
    if (!ReadPalmDatabaseLayout(file.bytes.data(), file.bytes.size(), file.database) || file.database.records.empty())
        return DatabaseImageResult::kNotDatabase;
    if (file.database.type != kImageDatabaseType)
        return DatabaseImageResult::kWrongType;
    return DatabaseImageResult::kRead;
}

// The size the header claims, checked before a decoder expands a small compressed record
// into a huge picture.
DatabaseImageResult ReadShape(const std::uint8_t* record, std::size_t size, RecordShape& shape)
{
    if (size < sizeof(ImageRecordHeader))
        return DatabaseImageResult::kDamagedRecord;
    ImageRecordHeader header{};
    std::memcpy(&header, record, sizeof header);
    shape.bitsPerPixel = BitsPerPixelFromDepthCode(header.depthCode);
    shape.width = GetBigEndian16(header.width);
    shape.height = GetBigEndian16(header.height);
    // What the decoder would refuse from the header alone: a code we do not read, and a
    // width that does not fill whole rows of an even number of bytes.
    if (!CompressionFromRecordCode(header.compression) || shape.bitsPerPixel < 0)
        return DatabaseImageResult::kUnsupportedRecord;
    if (shape.width < 1 || shape.height < 1 || shape.width * shape.bitsPerPixel % 16 != 0)
        return DatabaseImageResult::kDamagedRecord;
    if (ExceedsPixelLimit(shape.width, shape.height))
        return DatabaseImageResult::kTooLarge;
    return DatabaseImageResult::kRead;
}

// Rows are stored bottom-up in the picture and top row first in the record.
void FillGrayRows(const ImageRecord& record, CImageImpl& image)
{
    std::uint8_t* bits = image.GetBits();
    for (int row = 0; row < record.height; ++row) {
        std::uint8_t* line = bits + static_cast<std::ptrdiff_t>(record.height - 1 - row) * image.GetLineBytes();
        for (int x = 0; x < record.width; ++x)
            line[x] = DatabaseGray(ImageRecordValue(record, x, row), record.bitsPerPixel);
    }
}

// How many record pixels a side of a reduced picture's pixel stands for: the largest
// whole factor that keeps the picture at least twice the size asked for (as a WebP file
// is decoded), so the caller's filter still does the last, finer step. 1 when nothing
// is asked for, or the record is not twice as large.
int ReductionFactor(int side, int minSide)
{
    return minSide < 1 ? 1 : std::max(1, side / (2 * minSide));
}

double SrgbToLinear(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double LinearToSrgb(double value)
{
    return value <= 0.0031308 ? 12.92 * value : 1.055 * std::pow(value, 1.0 / 2.4) - 0.055;
}

// Each pixel of the reduced picture is the mean, in linear light as the resampler filters,
// of up to kSamplesPerSide x kSamplesPerSide record pixels spread evenly over its block.
void FillReducedRows(const ImageRecord& record, int factorX, int factorY, CImageImpl& image)
{
    std::array<double, 16> linear{};
    const int levels = 1 << record.bitsPerPixel;
    for (int value = 0; value < levels; ++value)
        linear[static_cast<std::size_t>(value)] = SrgbToLinear(DatabaseGray(value, record.bitsPerPixel) / 255.0);
    std::vector<std::uint8_t> toGray(kLinearSteps + 1);
    for (int step = 0; step <= kLinearSteps; ++step)
        toGray[static_cast<std::size_t>(step)] =
            static_cast<std::uint8_t>(std::lround(255.0 * LinearToSrgb(static_cast<double>(step) / kLinearSteps)));
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    std::uint8_t* const bits = image.GetBits();
    for (int y = 0; y < height; ++y) {
        const int top = y * factorY;
        const int blockHeight = std::min(factorY, record.height - top);
        const int rows = std::min(kSamplesPerSide, blockHeight);
        std::uint8_t* const line = bits + static_cast<std::ptrdiff_t>(height - 1 - y) * image.GetLineBytes();
        for (int x = 0; x < width; ++x) {
            const int left = x * factorX;
            const int blockWidth = std::min(factorX, record.width - left);
            const int columns = std::min(kSamplesPerSide, blockWidth);
            double sum = 0;
            for (int j = 0; j < rows; ++j) {
                const int row = top + (2 * j + 1) * blockHeight / (2 * rows);
                for (int i = 0; i < columns; ++i)
                    sum += linear[static_cast<std::size_t>(
                        ImageRecordValue(record, left + (2 * i + 1) * blockWidth / (2 * columns), row))];
            }
            const double mean = sum / (rows * columns);
            line[x] = toGray[static_cast<std::size_t>(std::lround(mean * kLinearSteps))];
        }
    }
}

// The database header: the title fills bytes 0 to 31, the offsets of the application and
// sort blocks sit at 52 and 56, type and creator at 60 and 64, the record count at 76, and
// the record list follows at 78, eight bytes an entry, each starting with its data offset.
constexpr std::size_t kDatabaseAppInfoOffset = 52;
constexpr std::size_t kDatabaseSortInfoOffset = 56;
constexpr std::size_t kDatabaseTypeOffset = 60;
constexpr std::size_t kDatabaseCountOffset = 76;
constexpr std::size_t kDatabaseListOffset = 78;
constexpr std::size_t kDatabaseEntryBytes = 8;

// An offset that is either absent (0) or points past the record list and into the file.
bool BlockOffsetFits(std::uint32_t offset, std::size_t listEnd, std::int64_t fileBytes)
{
    return offset == 0 || (offset >= listEnd && (fileBytes < 0 || offset <= fileBytes));
}

}  // namespace

std::uint8_t DatabaseGray(int value, int bits)
{
    const int top = (1 << bits) - 1;
    return static_cast<std::uint8_t>(255 - value * 255 / top);
}

DatabaseImageResult ReadDatabaseImage(CPictureSource& source, ImageRecord& record)
{
    DatabaseFile file;
    DatabaseImageResult result = ReadContainer(source, file);
    if (result != DatabaseImageResult::kRead)
        return result;
    RecordShape shape;
    result = ReadShape(file.FirstRecord(), file.FirstRecordSize(), shape);
    if (result == DatabaseImageResult::kUnsupportedRecord)
        (void)ReadImageRecordFields(file.FirstRecord(), file.FirstRecordSize(), record);
    if (result != DatabaseImageResult::kRead)
        return result;
    if (!DecodeImageRecord(file.FirstRecord(), file.FirstRecordSize(), record) || record.width < 1 || record.height < 1)
        return DatabaseImageResult::kDamagedRecord;
    return DatabaseImageResult::kRead;
}

const char* DatabaseImageFailureText(DatabaseImageResult result)
{
    switch (result) {
    case DatabaseImageResult::kRead:
        return nullptr;
    case DatabaseImageResult::kUnreadable:
    case DatabaseImageResult::kNotRegular:
        return kOpenFailedText;
    case DatabaseImageResult::kFileTooLarge:
        return kDatabaseTooLargeText;
    case DatabaseImageResult::kNotDatabase:
    case DatabaseImageResult::kWrongType:
        return kNotDatabaseText;
    case DatabaseImageResult::kTooLarge:
        return kTooLargeText;
    case DatabaseImageResult::kUnsupportedRecord:
        return kUnsupportedRecordText;
    default:
        return kDamagedRecordText;
    }
}

SniffMatch SniffDatabase(std::span<const std::uint8_t> first, std::int64_t fileBytes)
{
    const std::uint8_t* bytes = first.data();
    if (first.size() < kDatabaseListOffset + 4 || std::memcmp(bytes + kDatabaseTypeOffset, "vIMG", 4) != 0)
        return SniffMatch::kNone;
    const std::size_t records = GetBigEndian16(bytes + kDatabaseCountOffset);
    const std::size_t listEnd = kDatabaseListOffset + records * kDatabaseEntryBytes;
    if (records == 0 || (fileBytes >= 0 && listEnd > static_cast<std::uint64_t>(fileBytes)))
        return SniffMatch::kNone;
    const std::uint32_t firstRecord = GetBigEndian32(bytes + kDatabaseListOffset);
    const bool sound = firstRecord != 0 && BlockOffsetFits(firstRecord, listEnd, fileBytes)
                       && BlockOffsetFits(GetBigEndian32(bytes + kDatabaseAppInfoOffset), listEnd, fileBytes)
                       && BlockOffsetFits(GetBigEndian32(bytes + kDatabaseSortInfoOffset), listEnd, fileBytes);
    return sound ? SniffMatch::kHeader : SniffMatch::kNone;
}

int ReadDatabaseHeader(CPictureSource& source, const DecodeLimits&, PictureInfo& header)
{
    DatabaseFile file;
    RecordShape shape;
    if (ReadContainer(source, file) != DatabaseImageResult::kRead
        || ReadShape(file.FirstRecord(), file.FirstRecordSize(), shape) != DatabaseImageResult::kRead)
        return 0;
    header.width = shape.width;
    header.height = shape.height;
    return 1;
}

ReadResult DecodeDatabase(CPictureSource& source, const PictureInfo& header, const LoadRequest& request, const DecodeLimits& limits,
                        CImageObject& out)
{
    return ReadInto<CPdbImage>(source, header, request, limits, out);
}

int CPdbImage::Read(CPictureSource& source)
{
    BeginRead();
    ImageRecord record;
    if (ReadDatabaseImage(source, record) != DatabaseImageResult::kRead
        || limits.ExceedPixels(record.width, record.height))
        return 0;
    const int factorX = ReductionFactor(record.width, loadMinWidth);
    const int factorY = ReductionFactor(record.height, loadMinHeight);
    Create((record.width + factorX - 1) / factorX, (record.height + factorY - 1) / factorY, 8, 4);
    if (!HasStore()) {
        Empty();
        return 0;
    }
    if (factorX == 1 && factorY == 1)
        FillGrayRows(record, *this);
    else
        FillReducedRows(record, factorX, factorY, *this);
    return 1;
}
