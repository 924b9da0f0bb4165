/*
 * Keeps each HotSync user's naming record, a text file with one `name\tsource\tdigest` line per
 * handed-out name. It also derives the digests that recognise a picture. A run reads the record
 * and gives TakenNamesFor to planning, then calls RecordQueued for each queued picture and
 * WriteNamingRecord to store the whole file again. ListQueuedWithSources joins the record to a
 * live queue listing. None of these functions takes a lock itself.
 */
#include "hotsync/naming_record.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "convert/database_name.h"
#include "convert/safe_file_name.h"
#include "hotsync/install_aide.h"
#include "hotsync/user_folders.h"
#include "image/file_bytes.h"

namespace {

// A record holds a line a name; far more names than a handheld holds fit in this.
constexpr std::int64_t kMaxRecordBytes = std::int64_t{1} << 20;

// unique_ptr calls this only for a non-null FILE, so a failed fopen is never closed.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A field may hold any byte but the two that separate fields and lines.
bool IsPlainField(const std::string& text)
{
    return text.find_first_of("\t\n") == std::string::npos;
}

// Every tab starts a new field, so "a\tb\tc" gives three fields. A trailing tab adds an empty last
// field, and an empty line gives one empty field.
std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

// FNV-1a over the bytes: not a secret, only a picture's fingerprint among a person's own.
std::uint64_t Fnv1a(std::uint64_t hash, const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

std::string NamingRecordPath(const std::string& user)
{
    return DataFolder() + "/Fernhollow/Quillmark/Names/" + SafeFileName(user) + ".names";
}

NamingRecord ReadNamingRecord(const std::string& path)
{
    NamingRecord record;
    const FilePtr file(std::fopen(path.c_str(), "rb"));
    // A missing file is a record that has not been written yet: empty, with no problem. Any other
    // open error is reported and the record is treated as empty.
    if (!file) {
        if (errno != ENOENT)
            record.problem = path + ": " + std::generic_category().message(errno);
        return record;
    }
    std::vector<std::uint8_t> bytes;
    // kRefuse turns a file over 1 MiB into a problem rather than a partly read record.
    if (ReadBoundedFile(file.get(), kMaxRecordBytes, BeyondBound::kRefuse, bytes) != BoundedRead::kRead) {
        record.problem = path + ": the record cannot be read";
        return record;
    }
    const std::string text(bytes.begin(), bytes.end());
    std::size_t start = 0;
    // Using `<` means a final newline adds no empty line.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::vector<std::string> fields = SplitFields(text.substr(start, end - start));
        // Lines without exactly three fields, or with an empty name, are dropped, and so are blank
        // lines.
        if (fields.size() == 3 && !fields[0].empty())
            record.names.push_back({fields[0], fields[1], fields[2]});
        start = end + 1;
    }
    return record;
}

AtomicWriteResult WriteNamingRecord(const std::string& path, const NamingRecord& record)
{
    std::string text;
    for (const RecordedName& entry : record.names) {
        // An entry whose field holds a tab or newline would not read back as the same three
        // fields, so it is left out of the file.
        if (IsPlainField(entry.name) && IsPlainField(entry.source) && IsPlainField(entry.digest))
            text += entry.name + '\t' + entry.source + '\t' + entry.digest + '\n';
    }
    std::error_code error;
    // A failure here is not reported on its own; only the write's result is returned.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    AtomicWriteOptions options;
    options.symlinks = SymlinkAtTarget::kReplace;
    return WriteFileReplacing(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), options);
}

std::string PictureDigest(const std::string& path)
{
    const FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return {};
    // This is the 64-bit FNV offset basis. An empty file therefore gives "0:" followed by this
    // value in hex.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> buffer(std::size_t{1} << 16);
    // The file is read in 64 KiB chunks until fread returns nothing, and the byte count is summed
    // alongside the hash.
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0;) {
        hash = Fnv1a(hash, buffer.data(), got);
        size += got;
    }
    // A read error, unlike end of file, gives "" rather than a digest of part of the file.
    if (std::ferror(file.get()))
        return {};
    char text[48];
    // The result is the decimal size, a colon and 16 zero-padded lowercase hex digits, such as
    // "1234:00ab…". This is at most 38 bytes with its terminator, so it fits in 48.
    std::snprintf(text, sizeof text, "%" PRIu64 ":%016" PRIx64, size, hash);
    return text;
}

// Queued files with no readable database name add nothing. Each record entry goes into both lists.
// Duplicates between queue and record are kept.
TakenNames TakenNamesFor(const QueueListing& queued, const NamingRecord& record)
{
    TakenNames taken;
    for (const QueuedFile& file : queued.files) {
        if (!file.databaseName.empty())
            taken.databaseNames.push_back(file.databaseName);
    }
    for (const RecordedName& entry : record.names) {
        taken.databaseNames.push_back(entry.name);
        taken.known.push_back({entry.name, entry.digest, entry.source});
    }
    return taken;
}

void RecordQueued(NamingRecord& record, const std::string& name, const std::string& source, const std::string& digest)
{
    // Names are matched by DatabaseNameKey, the queue's own comparison. The first matching entry
    // is overwritten, including its spelling; a new name is appended, which keeps the handed-out
    // order.
    const std::string key = DatabaseNameKey(name);
    for (RecordedName& entry : record.names) {
        if (DatabaseNameKey(entry.name) == key) {
            entry = {name, source, digest};
            return;
        }
    }
    record.names.push_back({name, source, digest});
}

QueueListing ListQueuedWithSources(const CInstallAide& aide, const std::string& user)
{
    // The record's problem is ignored here: an unreadable record leaves each source as the listing
    // gave it.
    QueueListing listing = aide.ListQueued(user);
    const NamingRecord record = ReadNamingRecord(NamingRecordPath(user));
    for (QueuedFile& file : listing.files) {
        if (file.databaseName.empty())
            continue;
        const std::string key = DatabaseNameKey(file.databaseName);
        // There is no break, so when several entries share a key, the last one supplies the
        // source.
        for (const RecordedName& entry : record.names) {
            if (DatabaseNameKey(entry.name) == key)
                file.source = entry.source;
        }
    }
    return listing;
}
