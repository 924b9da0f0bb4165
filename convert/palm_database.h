#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/convert_options.h"

class CPictureSource;

// The database container: a 78-byte header, one 8-byte entry per record, two zero bytes,
// then the records one after the other. Every number is big-endian.
constexpr int kDatabaseHeaderBytes = 78;
constexpr int kRecordEntryBytes = 8;
constexpr int kRecordListGapBytes = 2;
constexpr int kDatabaseNameBytes = 32;

// The values of the converter's image database.
constexpr std::uint32_t kImageDatabaseType = 0x76494D47;     // "vIMG"
constexpr std::uint32_t kImageDatabaseCreator = 0x496D6758;  // "ImgX"
constexpr int kImageRecordAttributes = 0x40;                  // the record's dirty bit
constexpr std::uint32_t kImageRecordUniqueId = 0x6F8000;

// Seconds from 1904-01-01 (the handheld's epoch) to 1970-01-01, with no time-zone shift.
constexpr std::int64_t kPalmEpochOffset = 2082844800;

// What describes a database before it is written. Dates are Unix times.
struct DBInfo {
    char name[34];  // only the first 31 characters reach the file, always ending with a zero
    int flags;
    int miscFlags;
    std::uint32_t type;
    std::uint32_t creator;
    int version;
    std::uint32_t modnum;
    std::int64_t createDate;
    std::int64_t modifyDate;
    std::int64_t backupDate;
    int index;
    int more;
};

// The latest Unix time the 32-bit date field holds (2040-02-06 06:28:15 UTC).
constexpr std::int64_t kLatestDatabaseTime = std::int64_t{0xFFFFFFFF} - kPalmEpochOffset;
// A date as the database header stores it: seconds since 1904, held to what the unsigned
// 32-bit field can say. A later date is stored as kLatestDatabaseTime and an earlier one
// as 1904-01-01 (0), never wrapped round to a date that looks right. Every database this
// program writes takes its dates from here.
[[nodiscard]] std::uint32_t PalmDateFromUnix(std::int64_t unixTime);
// Reads a SOURCE_DATE_EPOCH value. 1 with `unixTime` for a whole number of seconds from 0
// to kLatestDatabaseTime; 0 with `reason` (one line, ready to print) for anything else.
[[nodiscard]] int ParseSourceDateEpoch(const char* text, std::int64_t& unixTime, std::string& reason);
// 1 when SOURCE_DATE_EPOCH is unset, empty or valid; 0 with the reason it cannot be used,
// so that a front end can refuse to write a date the user did not ask for.
[[nodiscard]] int CheckSourceDateEpoch(std::string& reason);
// The time that new databases carry: SOURCE_DATE_EPOCH when the environment gives a valid
// one (so that output can be reproduced), else the current time.
[[nodiscard]] std::int64_t DatabaseTimeNow();
// A DBInfo for the image database: type, creator, version 1, the three dates `unixTime`
// and the first 31 characters of `title` (null leaves the name empty).
[[nodiscard]] DBInfo MakeImageDatabaseInfo(const char* title, std::int64_t unixTime);

// The image database file for one image record, in memory: the container with the
// converter's type, creator, attributes and unique ID, named with the first 31 characters
// of `title` (UTF-8, stored as Windows-1252), its three dates `unixTime`. Empty when the record is too large for a database.
[[nodiscard]] std::vector<std::uint8_t> BuildImageDatabase(const std::vector<std::uint8_t>& record,
                                                           const std::string& title, std::int64_t unixTime);

// Builds a database in memory and writes it with Close. Each call answers 1 or 0.
class CPalmDatabaseWriter {
public:
    CPalmDatabaseWriter(std::string path, const DBInfo& info);
    // Copies the record. 0 for a negative size, a null record with a positive size, or
    // a database that could no longer be addressed with 32-bit offsets.
    [[nodiscard]] int AppendRecord(const std::uint8_t* data, int size, int attributes,
                                   int category, std::uint32_t uniqueId);
    // The whole file as it will be written.
    [[nodiscard]] std::vector<std::uint8_t> Layout() const;
    // Writes the file, replacing any file of that name only when the whole file was
    // written (see WriteFileAtomically). 1 written, 0 not.
    [[nodiscard]] int Close();

private:
    struct PendingRecord {
        std::vector<std::uint8_t> data;
        std::uint8_t attributes;
        std::uint32_t uniqueId;
    };
    std::string path;
    DBInfo info;
    std::vector<PendingRecord> records;
    std::int64_t recordBytes = 0;
};

// A database as read back from a file.
struct PalmRecord {
    std::uint32_t offset = 0;
    std::uint8_t attributes = 0;
    std::uint32_t uniqueId = 0;
    std::vector<std::uint8_t> data;
};
struct PalmDatabase {
    std::string name;  // up to the first zero byte of the 32-byte field
    std::uint16_t attributes = 0;
    std::uint16_t version = 0;
    std::uint32_t createDate = 0;  // seconds since 1904
    std::uint32_t modifyDate = 0;
    std::uint32_t backupDate = 0;
    std::uint32_t modnum = 0;
    std::uint32_t appInfoOffset = 0;
    std::uint32_t sortInfoOffset = 0;
    std::uint32_t type = 0;
    std::uint32_t creator = 0;
    std::uint32_t uniqueIdSeed = 0;
    std::uint32_t nextRecordList = 0;
    std::vector<PalmRecord> records;
};

// Parses a whole database file held in memory. 1 parsed; 0 for a file that is too short,
// whose record list or offsets reach past its end or before the record area, or whose
// records are out of order. Each record's data are copied into `out`.
[[nodiscard]] int ReadPalmDatabase(const std::uint8_t* bytes, std::size_t size, PalmDatabase& out);
// The same checks, copying nothing: every record's data are left empty, and record i
// stays in the caller's buffer as bytes [records[i].offset, PalmRecordEnd(out, i, size)).
[[nodiscard]] int ReadPalmDatabaseLayout(const std::uint8_t* bytes, std::size_t size, PalmDatabase& out);
// Where record `index` of a database that ReadPalmDatabaseLayout took from `size` bytes ends.
[[nodiscard]] std::size_t PalmRecordEnd(const PalmDatabase& database, std::size_t index, std::size_t size);
// The largest file that can hold one image database. The converter's largest database is
// 131216 bytes: the 78-byte header, one record entry, the 2-byte gap, the 58-byte record
// header and at most 131070 bytes of pixels (see kMaxImageRecordPixelBytes).
constexpr std::int64_t kMaxImageDatabaseFileBytes = std::int64_t{1} << 20;
// What ReadDatabaseBytes found.
enum class DatabaseFileRead {
    kRead,
    kUnreadable,  // it cannot be opened or read
    kNotRegular,  // a FIFO, a device, a socket or a folder: never opened for reading
    kTooLarge,    // larger than the cap; refused before a byte of it is read
};
// The bytes of a database file of any kind, read once, in `out`; only a regular file is
// read (see OpenRegularFile), and one larger than `maxBytes` (or than any database) is
// refused before it is read. `out` is untouched unless kRead. An image database is read
// from a path by ReadDatabaseFile (conversion.h), which stands on this.
[[nodiscard]] DatabaseFileRead ReadDatabaseBytes(const std::string& path, std::vector<std::uint8_t>& out,
                                                 std::int64_t maxBytes = std::int64_t{1} << 30);
// The same, from a file already open.
[[nodiscard]] DatabaseFileRead ReadDatabaseBytes(CPictureSource& source, std::vector<std::uint8_t>& out,
                                                 std::int64_t maxBytes = std::int64_t{1} << 30);
