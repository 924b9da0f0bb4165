#pragma once

#include <string>

struct ImageRecord;
struct PalmDatabase;

// What LoadImageDatabase found.
constexpr int kDatabaseLoaded = 1;
constexpr int kDatabaseUnreadable = 0;   // the file cannot be read
constexpr int kDatabaseMalformed = -1;   // not a database, or one without records
constexpr int kDatabaseBadRecord = -2;   // the container is sound, its first record is not an image

// Reads the database at `path` (into `database` when given) and decodes its first record.
[[nodiscard]] int LoadImageDatabase(const std::string& path, PalmDatabase* database, ImageRecord& record);
// The "PATH: reason" text for a result other than kDatabaseLoaded.
[[nodiscard]] const char* DatabaseFailureText(int result);
