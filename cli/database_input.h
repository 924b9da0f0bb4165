#pragma once

#include <string>

struct ImageRecord;
struct PalmDatabase;

// What LoadImageDatabase found.
constexpr int kDatabaseLoaded = 1;
constexpr int kDatabaseUnreadable = 0;   // the file cannot be read
constexpr int kDatabaseMalformed = -1;   // not a database, or one without records
constexpr int kDatabaseBadRecord = -2;   // the container is sound, its first record is not an image
constexpr int kDatabaseTooLarge = -3;    // larger than any image database; nothing was read
constexpr int kDatabaseNotRegular = -4;  // a FIFO, a device or a folder; never opened for reading

// What of the first record LoadImageDatabase reads.
enum class RecordPart { kHeader, kPixels };

// Reads the database at `path` (into `database` when given) and its first record's image
// header, and with RecordPart::kPixels expands the pixels too. The file is read once; one
// larger than kMaxImageDatabaseFileBytes, or not a regular file, is refused unread.
[[nodiscard]] int LoadImageDatabase(const std::string& path, PalmDatabase* database, ImageRecord& record,
                                    RecordPart part = RecordPart::kPixels);
// The "PATH: reason" text for a result other than kDatabaseLoaded.
[[nodiscard]] const char* DatabaseFailureText(int result);
