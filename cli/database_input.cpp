#include "cli/database_input.h"

#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "cli/messages.h"
#include "convert/image_record.h"
#include "convert/palm_database.h"

int LoadImageDatabase(const std::string& path, PalmDatabase* database, ImageRecord& record, RecordPart part)
{
    // Told apart from an unreadable file so the message says why; the read below keeps the
    // same cap, for a file that grows in between.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::int64_t>(status.st_size) > kMaxImageDatabaseFileBytes)
        return kDatabaseTooLarge;
    std::vector<std::uint8_t> bytes;
    if (!ReadDatabaseFileBytes(path, bytes, kMaxImageDatabaseFileBytes))
        return kDatabaseUnreadable;
    PalmDatabase parsed;
    if (!ReadPalmDatabase(bytes.data(), bytes.size(), parsed) || parsed.records.empty())
        return kDatabaseMalformed;
    const std::vector<std::uint8_t>& data = parsed.records[0].data;
    const int decoded = part == RecordPart::kPixels ? DecodeImageRecord(data.data(), data.size(), record)
                                                    : ReadImageRecordHeader(data.data(), data.size(), record);
    if (database != nullptr)
        *database = std::move(parsed);
    return decoded ? kDatabaseLoaded : kDatabaseBadRecord;
}

const char* DatabaseFailureText(int result)
{
    switch (result) {
    case kDatabaseUnreadable:
        return kOpenFailedText;
    case kDatabaseMalformed:
        return kNotDatabaseText;
    case kDatabaseTooLarge:
        return kDatabaseTooLargeText;
    default:
        return kDamagedRecordText;
    }
}
