/*
 * Writes and reads the handheld database container: a header, a list of record entries, a gap,
 * then the records' bytes, numbers big-endian. CPalmDatabaseWriter collects records with
 * AppendRecord and touches no file until Close, which lays the whole database out in memory with
 * Layout and writes it atomically; BuildImageDatabase uses Layout alone for one image record.
 * Reading goes from ReadDatabaseBytes (a bounded whole-file read) to ReadPalmDatabaseLayout, which
 * checks every offset, then ReadPalmDatabase, which copies each record's bytes. Dates pass through
 * as Unix seconds, optionally fixed by SOURCE_DATE_EPOCH, and are converted only when laid out.
 */
#include "convert/palm_database.h"

#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <string_view>

#include "convert/atomic_file.h"
#include "convert/text_encoding.h"
#include "image/byte_order.h"
#include "image/file_bytes.h"
#include "image/picture_source.h"

namespace {

// A file above this size is not one of ours; reading refuses it before allocating.
constexpr std::int64_t kMaxDatabaseFileBytes = std::int64_t{1} << 30;
// The header keeps 16 bits of record count.
constexpr std::size_t kMaxRecords = 0xFFFF;

// Text of a fixed field up to its first zero byte.
std::string FieldText(const char* field, std::size_t capacity)
{
    // Without a zero byte the whole field is the text, so a name filling the field still reads in
    // full.
    const char* end = static_cast<const char*>(std::memchr(field, 0, capacity));
    return std::string(field, end ? static_cast<std::size_t>(end - field) : capacity);
}

// Header fields, without the records.
void ReadHeaderFields(const std::uint8_t* bytes, PalmDatabase& out)
{
    out.name = FieldText(reinterpret_cast<const char*>(bytes), kDatabaseNameBytes);
    // Fields follow the header layout: attributes at 32, version at 34, three dates from 36, then
    // modnum, the two block offsets, type, creator, seed and next list at four-byte steps; the
    // record count at 76 is read by the caller.
    out.attributes = GetBigEndian16(bytes + 32);
    out.version = GetBigEndian16(bytes + 34);
    out.createDate = GetBigEndian32(bytes + 36);
    out.modifyDate = GetBigEndian32(bytes + 40);
    out.backupDate = GetBigEndian32(bytes + 44);
    out.modnum = GetBigEndian32(bytes + 48);
    out.appInfoOffset = GetBigEndian32(bytes + 52);
    out.sortInfoOffset = GetBigEndian32(bytes + 56);
    out.type = GetBigEndian32(bytes + 60);
    out.creator = GetBigEndian32(bytes + 64);
    out.uniqueIdSeed = GetBigEndian32(bytes + 68);
    out.nextRecordList = GetBigEndian32(bytes + 72);
}

// An optional block (application or sort information) lies between the record list and
// the end of the file, or is absent (offset 0).
bool BlockOffsetValid(std::uint32_t offset, std::size_t listEnd, std::size_t size)
{
    // Offset 0 means absent; any other may not point into the header or entry list, nor past the
    // end of the file (an offset equal to size passes, an empty block).
    return offset == 0 || (offset >= listEnd && offset <= size);
}

// Record entries without their data; every offset is checked before it is used.
bool ReadRecordEntries(const std::uint8_t* bytes, std::size_t size, std::size_t count, PalmDatabase& out)
{
    // Cannot overflow: count comes from a 16-bit field, and the caller has already checked that
    // listEnd fits in the file.
    const std::size_t listEnd = kDatabaseHeaderBytes + count * kRecordEntryBytes;
    std::vector<PalmRecord> records(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = bytes + kDatabaseHeaderBytes + i * kRecordEntryBytes;
        records[i].offset = GetBigEndian32(entry);
        records[i].attributes = entry[4];
        records[i].uniqueId = GetBigEndian24(entry + 5);
        // Offsets may not decrease: the first may not start inside the entry list, each later one
        // not before its predecessor, so equal offsets (an empty record) pass. With the list
        // ending at 94, offsets 94, 100, 100 pass and 94, 90 fails. PalmRecordEnd relies on this
        // to give every record an end at or after its start.
        const std::uint32_t floor = i == 0 ? static_cast<std::uint32_t>(listEnd) : records[i - 1].offset;
        if (records[i].offset < floor || records[i].offset > size)
            return false;
    }
    // out is touched only when every entry passes.
    out.records = std::move(records);
    return true;
}

// The whole file, or why not: it cannot be opened or read, is not a regular file, or
// holds more than `limit` bytes.
DatabaseFileRead ReadWholeFile(CPictureSource& source, std::int64_t limit, std::vector<std::uint8_t>& out)
{
    // An EINVAL open error is reported as kNotRegular, any other failure to open as kUnreadable.
    std::FILE* file = source.Rewound();
    if (file == nullptr)
        return source.OpenError() == EINVAL ? DatabaseFileRead::kNotRegular : DatabaseFileRead::kUnreadable;
    // A file over limit comes back as kTooLong and is reported as kTooLarge; kFailed and any
    // unlisted result fall through to kUnreadable.
    switch (ReadBoundedFile(file, limit, BeyondBound::kRefuse, out)) {
    case BoundedRead::kRead:
        return DatabaseFileRead::kRead;
    case BoundedRead::kTooLong:
        return DatabaseFileRead::kTooLarge;
    case BoundedRead::kFailed:
        break;
    }
    return DatabaseFileRead::kUnreadable;
}

}  // namespace

std::uint32_t PalmDateFromUnix(std::int64_t unixTime)
{
    // Compared before the offset is added, so that no time near the ends of 64 bits wraps.
    if (unixTime <= -kPalmEpochOffset)
        return 0;
    // Later times saturate at the largest 32-bit date instead of wrapping.
    if (unixTime >= kLatestDatabaseTime)
        return 0xFFFFFFFF;
    // Strictly between the two bounds, so the shifted value is at least 1.
    return static_cast<std::uint32_t>(unixTime + kPalmEpochOffset);
}

int ParseSourceDateEpoch(const char* text, std::int64_t& unixTime, std::string& reason)
{
    // A null pointer is treated as an empty text, which fails the whole test below and gets the
    // not-a-number reason.
    const std::string_view value = text == nullptr ? std::string_view{} : std::string_view{text};
    std::int64_t parsed = -1;
    // from_chars takes no leading spaces or '+' and stops at the first non-digit; parsed stays -1
    // when nothing is read.
    const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // Every character must be consumed: "12abc" stops after 12 and is refused even though 12
    // parsed.
    const bool whole = !value.empty() && stop == value.data() + value.size();
    // unixTime is written only on success, for values from 0 to kLatestDatabaseTime.
    if (whole && error == std::errc{} && parsed >= 0 && parsed <= kLatestDatabaseTime) {
        unixTime = parsed;
        return 1;
    }
    const std::string shown = "'" + EscapeForDisplay(value) + "'";
    // A fully numeric value that is negative ("-5", parsed with no error) or too long for 64 bits
    // (out_of_range) gets the range reason; " 5", "+5" or "1.5" get the not-a-number one.
    if (whole && (error == std::errc::result_out_of_range || error == std::errc{}))
        reason = "SOURCE_DATE_EPOCH " + shown + " is outside the dates a database can hold (0 to " +
                 std::to_string(kLatestDatabaseTime) + ")";
    else
        reason = "SOURCE_DATE_EPOCH " + shown + " is not a whole number of seconds since 1970";
    return 0;
}

int CheckSourceDateEpoch(std::string& reason)
{
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    std::int64_t unused = 0;
    // An unset or empty variable is no error; DatabaseTimeNow then uses the clock.
    if (text == nullptr || *text == '\0')
        return 1;
    return ParseSourceDateEpoch(text, unused, reason);
}

std::int64_t DatabaseTimeNow()
{
    std::int64_t fixed = 0;
    std::string unused;
    // A refused value falls back silently to the current time, like an unset one;
    // CheckSourceDateEpoch is how a caller learns of a bad value.
    if (ParseSourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH"), fixed, unused))
        return fixed;
    return static_cast<std::int64_t>(std::time(nullptr));
}

DBInfo MakeImageDatabaseInfo(const char* title, std::int64_t unixTime)
{
    DBInfo info{};
    // At most kDatabaseNameBytes - 1 bytes are copied into the zero-initialized info, so the name
    // keeps a final zero; a null title leaves it empty.
    if (title != nullptr)
        std::strncpy(info.name, title, kDatabaseNameBytes - 1);
    info.type = kImageDatabaseType;
    info.creator = kImageDatabaseCreator;
    info.version = 1;
    // The dates stay in Unix seconds; Layout converts them with PalmDateFromUnix.
    info.createDate = unixTime;
    info.modifyDate = unixTime;
    info.backupDate = unixTime;
    return info;
}

CPalmDatabaseWriter::CPalmDatabaseWriter(std::string path, const DBInfo& info)
    : path(std::move(path)), info(info)
{
}

int CPalmDatabaseWriter::AppendRecord(const std::uint8_t* data, int size, int attributes,
                                      int category, std::uint32_t uniqueId)
{
    // Refuses a negative size, null data with bytes to copy, or a record past the count the 16-bit
    // header field can hold.
    if (size < 0 || (data == nullptr && size > 0) || records.size() >= kMaxRecords)
        return 0;
    // Counts the entry of the record being added as well as those already held, plus the gap after
    // the list, so the end of the new data is what is tested.
    const std::int64_t fixedBytes = kDatabaseHeaderBytes +
                                    static_cast<std::int64_t>(records.size() + 1) * kRecordEntryBytes +
                                    kRecordListGapBytes;
    // Every record offset must fit the entry's 32 bits.
    if (fixedBytes + recordBytes + size > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
        return 0;
    PendingRecord record;
    // The bytes are copied, so the caller's buffer need not outlive the call; size 0 with null
    // data copies nothing.
    record.data.assign(data, data + size);
    // The format keeps the category in the low four bits of the attribute byte.
    record.attributes = static_cast<std::uint8_t>((attributes & 0xF0) | (category & 0x0F));
    // The entry holds a 24-bit unique ID, so higher bits are dropped.
    record.uniqueId = uniqueId & 0xFFFFFF;
    records.push_back(std::move(record));
    // The running total feeds the overflow check above and Layout's reserve.
    recordBytes += size;
    return 1;
}

std::vector<std::uint8_t> CPalmDatabaseWriter::Layout() const
{
    const std::size_t listEnd = kDatabaseHeaderBytes + records.size() * kRecordEntryBytes;
    // The buffer starts as the zeroed header, entry list and gap, so every header field not
    // written below (block offsets, seed, next list) stays 0.
    std::vector<std::uint8_t> out(listEnd + kRecordListGapBytes, 0);
    std::uint8_t* header = out.data();
    // One byte short of the field, so the stored name always ends with a zero byte.
    std::memcpy(header, info.name, strnlen(info.name, kDatabaseNameBytes - 1));
    PutBigEndian16(header + 32, static_cast<std::uint32_t>(info.flags));
    PutBigEndian16(header + 34, static_cast<std::uint32_t>(info.version));
    PutBigEndian32(header + 36, PalmDateFromUnix(info.createDate));
    PutBigEndian32(header + 40, PalmDateFromUnix(info.modifyDate));
    PutBigEndian32(header + 44, PalmDateFromUnix(info.backupDate));
    PutBigEndian32(header + 48, info.modnum);
    PutBigEndian32(header + 60, info.type);
    PutBigEndian32(header + 64, info.creator);
    // The record count goes at 76, where ReadPalmDatabaseLayout reads it.
    PutBigEndian16(header + 76, static_cast<std::uint32_t>(records.size()));
    // Records follow the gap back to back: a gap ending at 100 and records of 10 and 20 bytes give
    // offsets 100 and 110. AppendRecord's check keeps these 32-bit offsets from wrapping.
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::uint8_t* entry = header + kDatabaseHeaderBytes + i * kRecordEntryBytes;
        PutBigEndian32(entry, offset);
        entry[4] = records[i].attributes;
        PutBigEndian24(entry + 5, records[i].uniqueId);
        offset += static_cast<std::uint32_t>(records[i].data.size());
    }
    out.reserve(out.size() + static_cast<std::size_t>(recordBytes));
    for (const PendingRecord& record : records)
        out.insert(out.end(), record.data.begin(), record.data.end());
    return out;
}

int CPalmDatabaseWriter::Close()
{
    // The file gets the whole laid-out database in one atomic write, and Close returns that
    // write's result.
    const std::vector<std::uint8_t> bytes = Layout();
    return WriteFileAtomically(path, bytes.data(), bytes.size());
}

int ReadPalmDatabaseLayout(const std::uint8_t* bytes, std::size_t size, PalmDatabase& out)
{
    // A null buffer or one shorter than the header is refused before any field is read.
    if (bytes == nullptr || size < static_cast<std::size_t>(kDatabaseHeaderBytes))
        return 0;
    const std::size_t count = GetBigEndian16(bytes + 76);
    const std::size_t listEnd = kDatabaseHeaderBytes + count * kRecordEntryBytes;
    // A list running past the file is refused before any entry is read.
    if (listEnd > size)
        return 0;
    // Everything is read into a local, so out is left unchanged on every failure.
    PalmDatabase database;
    ReadHeaderFields(bytes, database);
    // Application and sort blocks must be absent or lie after the entry list within the file.
    if (!BlockOffsetValid(database.appInfoOffset, listEnd, size) ||
        !BlockOffsetValid(database.sortInfoOffset, listEnd, size))
        return 0;
    if (!ReadRecordEntries(bytes, size, count, database))
        return 0;
    out = std::move(database);
    return 1;
}

std::size_t PalmRecordEnd(const PalmDatabase& database, std::size_t index, std::size_t size)
{
    assert(index < database.records.size());
    // The next record's offset ends this one and the last runs to the end of the file; the
    // non-decreasing offsets ReadRecordEntries enforces keep the range from being reversed.
    return index + 1 < database.records.size() ? database.records[index + 1].offset : size;
}

int ReadPalmDatabase(const std::uint8_t* bytes, std::size_t size, PalmDatabase& out)
{
    PalmDatabase database;
    if (!ReadPalmDatabaseLayout(bytes, size, database))
        return 0;
    // Each record's bytes are copied, so the result does not depend on the buffer after the call.
    for (std::size_t i = 0; i < database.records.size(); ++i)
        database.records[i].data.assign(bytes + database.records[i].offset,
                                        bytes + PalmRecordEnd(database, i, size));
    out = std::move(database);
    return 1;
}

DatabaseFileRead ReadDatabaseBytes(const std::string& path, std::vector<std::uint8_t>& out, std::int64_t maxBytes)
{
    CPictureSource source(path);
    return ReadDatabaseBytes(source, out, maxBytes);
}

DatabaseFileRead ReadDatabaseBytes(CPictureSource& source, std::vector<std::uint8_t>& out, std::int64_t maxBytes)
{
    // The smaller of maxBytes and kMaxDatabaseFileBytes bounds the read.
    return ReadWholeFile(source, maxBytes < kMaxDatabaseFileBytes ? maxBytes : kMaxDatabaseFileBytes, out);
}

std::vector<std::uint8_t> BuildImageDatabase(const std::vector<std::uint8_t>& record, const std::string& title,
                                             std::int64_t unixTime)
{
    // One byte a character, so the name cut to its field never ends inside a character.
    const std::string stored = Utf8ToWindows1252(title);
    // The writer gets an empty path because only Layout is called here, never Close, so nothing
    // reaches disk.
    CPalmDatabaseWriter database({}, MakeImageDatabaseInfo(stored.c_str(), unixTime));
    // A record too large for AppendRecord's int size, or one it refuses, yields an empty vector
    // instead of a database.
    if (record.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        !database.AppendRecord(record.data(), static_cast<int>(record.size()), kImageRecordAttributes, 0,
                               kImageRecordUniqueId))
        return {};
    return database.Layout();
}
