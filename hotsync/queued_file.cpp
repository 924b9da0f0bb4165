/*
 * Examines files in a queue without loading their records. ReadStoredDatabaseName reads only the
 * header and the record list the header announces, and ListFitsFile checks their offsets against
 * the file size. DescribeQueuedFile builds a QueuedFile from that name plus stat data. The sorting
 * and matching helpers all compare names through DatabaseNameKey. The rest form paths and word
 * failures for the back ends.
 */
#include "hotsync/queued_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <utility>

#include "convert/database_name.h"
#include "convert/messages.h"
#include "convert/palm_database.h"
#include "convert/text_encoding.h"
#include "image/byte_order.h"
#include "image/file_bytes.h"
#include "image/regular_file.h"

namespace {

// Where the header keeps the offsets of the two optional blocks and the record count.
constexpr int kAppInfoOffsetAt = 52;
constexpr int kSortInfoOffsetAt = 56;
constexpr int kRecordCountAt = 76;

// Offsets past the record list and within the file, in order; the optional blocks 0 or
// there too. What ReadPalmDatabase checks of the same fields, without the records.
bool ListFitsFile(const std::vector<std::uint8_t>& head, std::int64_t fileSize)
{
    // The count is a 16-bit big-endian field, so there are at most 65535 entries.
    const std::size_t count = GetBigEndian16(head.data() + kRecordCountAt);
    const std::int64_t listEnd = kDatabaseHeaderBytes + static_cast<std::int64_t>(count) * kRecordEntryBytes;
    // `head` must actually contain the whole list; a file shorter than the list it announces fails
    // here.
    if (listEnd > fileSize || static_cast<std::int64_t>(head.size()) < listEnd)
        return false;
    for (const int at : {kAppInfoOffsetAt, kSortInfoOffsetAt}) {
        const std::uint32_t offset = GetBigEndian32(head.data() + at);
        // An offset of 0 means the block is absent. Otherwise it must lie between the end of the
        // list and the end of the file.
        if (offset != 0 && (offset < listEnd || offset > fileSize))
            return false;
    }
    std::int64_t floor = listEnd;
    // Each record's offset must be at least the previous one. Equal offsets are allowed, which
    // makes a record empty.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t offset = GetBigEndian32(head.data() + kDatabaseHeaderBytes + i * kRecordEntryBytes);
        if (offset < floor || offset > fileSize)
            return false;
        floor = offset;
    }
    return true;
}

}  // namespace

std::optional<std::string> ReadStoredDatabaseName(const std::string& path)
{
    const FilePtr file(OpenRegularFile(path));
    struct stat status {};
    if (!file || ::fstat(::fileno(file.get()), &status) != 0)
        return std::nullopt;
    // The header, then the record list it announces (at most 65535 entries, half a MiB):
    // nothing past them is read, whatever the file's size.
    std::vector<std::uint8_t> head;
    // kCut reads at most the header. A shorter file is caught by the size check and is not treated
    // as a database.
    if (ReadBoundedFile(file.get(), kDatabaseHeaderBytes, BeyondBound::kCut, head) != BoundedRead::kRead ||
        head.size() < static_cast<std::size_t>(kDatabaseHeaderBytes))
        return std::nullopt;
    std::vector<std::uint8_t> list;
    // A count of 0 reads no list bytes. Appending the list to `head` lets ListFitsFile index
    // entries from kDatabaseHeaderBytes.
    const std::int64_t listBytes = std::int64_t{GetBigEndian16(head.data() + kRecordCountAt)} * kRecordEntryBytes;
    if (ReadBoundedFile(file.get(), listBytes, BeyondBound::kCut, list) != BoundedRead::kRead)
        return std::nullopt;
    head.insert(head.end(), list.begin(), list.end());
    const auto* name = reinterpret_cast<const char*>(head.data());
    // The name must end with a zero within its field and hold at least one byte before it.
    const void* end = std::memchr(name, 0, kDatabaseNameBytes);
    // The offsets are checked against the size that fstat reported for the open file.
    if (end == nullptr || end == name || !ListFitsFile(head, static_cast<std::int64_t>(status.st_size)))
        return std::nullopt;
    return std::string(name, static_cast<const char*>(end));
}

QueuedFile DescribeQueuedFile(const std::string& path)
{
    QueuedFile queued;
    queued.path = path;
    // A file that is not a database keeps an empty databaseName, which the matching helpers treat
    // specially.
    if (const std::optional<std::string> stored = ReadStoredDatabaseName(path))
        queued.databaseName = Windows1252ToUtf8(*stored);
    struct stat status {};
    // When stat fails or the path is not a regular file, size and modified keep their defaults.
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        queued.size = static_cast<std::int64_t>(status.st_size);
        queued.modified = static_cast<std::int64_t>(status.st_mtime);
    }
    return queued;
}

void SortQueued(std::vector<QueuedFile>& files)
{
    std::sort(files.begin(), files.end(), [](const QueuedFile& a, const QueuedFile& b) {
        const std::string keyA = DatabaseNameKey(a.databaseName);
        const std::string keyB = DatabaseNameKey(b.databaseName);
        // Ties between equal keys are settled by path, so the order is the same on every listing.
        return keyA != keyB ? keyA < keyB : a.path < b.path;
    });
}

bool NamesQueuedFile(const QueuedFile& file, const std::string& name)
{
    // An empty database name never matches by key. Then the bare file name must equal `name`, so
    // "photo.pdb" is found as "photo.pdb".
    if (!file.databaseName.empty() && DatabaseNameKey(file.databaseName) == DatabaseNameKey(name))
        return true;
    return std::filesystem::path(file.path).filename().string() == name;
}

bool SameDatabaseName(const QueuedFile& file, const std::string& databaseName)
{
    // A file with no database name, or an empty `databaseName`, never counts as a clash.
    return !databaseName.empty() && !file.databaseName.empty() &&
           DatabaseNameKey(file.databaseName) == DatabaseNameKey(databaseName);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    // "q" and "q/" both give "q/a.pdb" for "a.pdb", and an empty folder gives just "a.pdb".
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string SystemReason(int error)
{
    return std::strerror(error);
}

std::string SourceProblem(const std::string& path)
{
    struct stat status {};
    // An empty path is reported as ENOENT, and a failed stat reports its own errno. A path that
    // stats successfully is taken to be something other than a regular file.
    if (path.empty() || ::stat(path.c_str(), &status) != 0)
        return SystemReason(path.empty() ? ENOENT : errno);
    return kNotRegularFileReason;
}

QueueResult QueueFailure(std::string where, std::string reason)
{
    // Only the place and the reason are set; every other member keeps its default.
    QueueResult result;
    result.where = std::move(where);
    result.reason = std::move(reason);
    return result;
}
