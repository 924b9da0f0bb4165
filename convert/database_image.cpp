/*
 * Turns an image database into an 8-bit gray picture. ReadContainer parses the file and checks its
 * type. ReadShape vets the first record's header before DecodeImageRecord expands any pixels, and
 * FillGrayRows maps decoded values through DatabaseGray. ReadDatabaseImageInfo stops after the
 * header checks, and EnableDatabaseInput registers the factory and that size reader once per
 * process.
 */
#include "convert/database_image.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "convert/image_record.h"
#include "convert/messages.h"
#include "convert/palm_database.h"
#include "image/byte_order.h"
#include "image/extension.h"
#include "image/image_limits.h"
#include "image/picture_info.h"

namespace {

// The image record header's fields as they stand, before any pixels are expanded.
struct RecordShape {
    int bitsPerPixel = 0;
    int width = 0;
    int height = 0;
};

// The container and its type: the first record's bytes stay in `database`.
DatabaseImageResult ReadContainer(const std::string& path, PalmDatabase& database)
{
    std::vector<std::uint8_t> bytes;
    if (!ReadDatabaseFileBytes(path, bytes))
        return DatabaseImageResult::kUnreadable;
    // An empty record list counts as not a database, so callers can index records[0] without a
    // check.
    if (!ReadPalmDatabase(bytes.data(), bytes.size(), database) || database.records.empty())
        return DatabaseImageResult::kNotDatabase;
    if (database.type != kImageDatabaseType)
        return DatabaseImageResult::kWrongType;
    return DatabaseImageResult::kRead;
}

// The size the header claims, checked before a decoder expands a small compressed record
// into a huge picture.
DatabaseImageResult ReadShape(const PalmRecord& record, RecordShape& shape)
{
    // A record shorter than the header is damage; this keeps the copy below inside the record's
    // bytes.
    if (record.data.size() < sizeof(ImageRecordHeader))
        return DatabaseImageResult::kDamagedRecord;
    ImageRecordHeader header{};
    // Copied out rather than cast, so the record's bytes need no alignment; the 16-bit fields are
    // big-endian.
    std::memcpy(&header, record.data.data(), sizeof header);
    shape.bitsPerPixel = BitsPerPixelFromDepthCode(header.depthCode);
    shape.width = GetBigEndian16(header.width);
    shape.height = GetBigEndian16(header.height);
    // What the decoder would refuse from the header alone: an unknown compression or depth,
    // and a width that does not fill whole rows of an even number of bytes.
    if (!CompressionFromInt(header.compression) || shape.bitsPerPixel < 0 || shape.width < 1 || shape.height < 1
        || shape.width * shape.bitsPerPixel % 16 != 0)
        return DatabaseImageResult::kDamagedRecord;
    // Multiplied in 64 bits: 65535 x 65535 is about 4.3 billion, which overflows int.
    if (std::int64_t{shape.width} * shape.height > kMaxImagePixels)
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

std::unique_ptr<CImageImpl> MakePdbImage(const std::string& name)
{
    return std::make_unique<CPdbImage>(name);
}

}  // namespace

std::uint8_t DatabaseGray(int value, int bits)
{
    const int top = (1 << bits) - 1;
    // At 2 bits the top value is 3, so value 1 gives 255 - 85 = 170 and value 3 gives 0; the
    // division truncates.
    return static_cast<std::uint8_t>(255 - value * 255 / top);
}

DatabaseImageResult ReadDatabaseImage(const std::string& path, ImageRecord& record)
{
    PalmDatabase database;
    DatabaseImageResult result = ReadContainer(path, database);
    if (result != DatabaseImageResult::kRead)
        return result;
    const PalmRecord& first = database.records[0];
    RecordShape shape;
    // Vetting the header first refuses a small compressed record that claims more than
    // kMaxImagePixels, without expanding it.
    result = ReadShape(first, shape);
    if (result != DatabaseImageResult::kRead)
        return result;
    // A decode that yields no rows or columns still counts as damage.
    if (!DecodeImageRecord(first.data.data(), first.data.size(), record) || record.width < 1 || record.height < 1)
        return DatabaseImageResult::kDamagedRecord;
    return DatabaseImageResult::kRead;
}

const char* DatabaseImageFailureText(DatabaseImageResult result)
{
    switch (result) {
    case DatabaseImageResult::kRead:
        return nullptr;
    case DatabaseImageResult::kUnreadable:
        return kOpenFailedText;
    case DatabaseImageResult::kNotDatabase:
    case DatabaseImageResult::kWrongType:
        return kNotDatabaseText;
    case DatabaseImageResult::kTooLarge:
        return kTooLargeText;
    // Every result not named above, kUnsupportedRecord, kNotRegular and kFileTooLarge among them,
    // gets the damaged-record text.
    default:
        return kDamagedRecordText;
    }
}

int ReadDatabaseImageInfo(const std::string& path, PictureInfo& info)
{
    PalmDatabase database;
    RecordShape shape;
    if (ReadContainer(path, database) != DatabaseImageResult::kRead
        || ReadShape(database.records[0], shape) != DatabaseImageResult::kRead)
        return 0;
    info.width = shape.width;
    info.height = shape.height;
    return 1;
}

int CPdbImage::ReadImage(const std::string& name)
{
    BeginRead(name);
    ImageRecord record;
    if (ReadDatabaseImage(fileName, record) != DatabaseImageResult::kRead)
        return 0;
    Create(record.width, record.height, 8, 4);
    // With no pixel store, the picture is emptied so a failed read leaves nothing half-made.
    if (!HasStore()) {
        Empty();
        return 0;
    }
    FillGrayRows(record, *this);
    return 1;
}

void EnableDatabaseInput()
{
    static std::once_flag once;
    // call_once runs the registrations once even when threads call this together.
    std::call_once(once, [] {
        RegisterDatabaseReader(&MakePdbImage);
        RegisterDatabaseInfoReader(&ReadDatabaseImageInfo);
    });
}
