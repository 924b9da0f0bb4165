#include "cli/database_input.h"

#include <cstdint>
#include <vector>

#include "cli/messages.h"
#include "convert/image_record.h"
#include "convert/palm_database.h"

int LoadImageDatabase(const std::string& path, PalmDatabase* database, ImageRecord& record)
{
    std::vector<std::uint8_t> bytes;
    if (!ReadDatabaseFileBytes(path, bytes))
        return kDatabaseUnreadable;
    PalmDatabase parsed;
    if (!ReadPalmDatabase(bytes.data(), bytes.size(), parsed) || parsed.records.empty())
        return kDatabaseMalformed;
    const std::vector<std::uint8_t>& data = parsed.records[0].data;
    const int decoded = DecodeImageRecord(data.data(), data.size(), record);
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
    default:
        return kDamagedRecordText;
    }
}
