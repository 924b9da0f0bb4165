/*
 * Reads an image database file whole and parses its container. It then either reads just the image
 * header of record 0 or decodes its pixels too. Each way of failing maps to its own result code,
 * and DatabaseFailureText turns those codes into the reasons the commands print.
 */
#include "cli/database_input.h"

#include <cstdint>
#include <vector>

#include "cli/messages.h"
#include "convert/image_record.h"
#include "convert/palm_database.h"

int LoadImageDatabase(const std::string& path, PalmDatabase* database, ImageRecord& record, RecordPart part)
{
    std::vector<std::uint8_t> bytes;
    // The size limit goes to the read itself, so an oversized file is refused unread. Any result
    // not listed counts as unreadable.
    switch (ReadDatabaseFile(path, kMaxImageDatabaseFileBytes, bytes)) {
    case DatabaseFileRead::kRead:
        break;
    case DatabaseFileRead::kTooLarge:
        return kDatabaseTooLarge;
    case DatabaseFileRead::kNotRegular:
        return kDatabaseNotRegular;
    default:
        return kDatabaseUnreadable;
    }
    PalmDatabase parsed;
    // A database without records is treated as malformed, since record 0 is needed.
    if (!ReadPalmDatabase(bytes.data(), bytes.size(), parsed) || parsed.records.empty())
        return kDatabaseMalformed;
    const std::vector<std::uint8_t>& data = parsed.records[0].data;
    const int decoded = part == RecordPart::kPixels ? DecodeImageRecord(data.data(), data.size(), record)
                                                    : ReadImageRecordHeader(data.data(), data.size(), record);
    // The container is handed back even when the record fails, so the caller can still look at it.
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
    // Built once, on first use, as a static, so the returned pointer stays valid after the
    // function returns.
    case kDatabaseNotRegular: {
        static const std::string text = std::string(kOpenFailedText) + ": " + kNotRegularFileReason;
        return text.c_str();
    }
    default:
        return kDamagedRecordText;
    }
}
