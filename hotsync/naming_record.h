#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/atomic_file.h"
#include "convert/conversion_job.h"

class CInstallAide;
struct QueueListing;

// On the handheld a database is known by its name, and a second database of a name
// replaces the first, there and in the queue. So each HotSync user keeps a record of the
// names handed out and the picture each came from (its path, and a digest of its content to
// know it again where it moved): the same picture queued again gets its name back and
// replaces its own result; another picture never takes a recorded name, even after the
// first left the queue for the handheld. The record lives in the person's data folder,
// one file a user, written atomically, changed only under the user's queue lock.

// One name handed out.
struct RecordedName {
    std::string name;    // the database name, UTF-8
    std::string source;  // the picture's path when it was queued
    std::string digest;  // PictureDigest of that picture
};

// The record of one user: its names in the order handed out.
struct NamingRecord {
    std::vector<RecordedName> names;
    std::string problem;  // "FILE: reason" when the record could not be read; then it is taken as empty
};

// Where `user`'s record is kept: <data folder>/Fernhollow/Quillmark/Names/<user as a safe
// file name>.names.
[[nodiscard]] std::string NamingRecordPath(const std::string& user);
// The record at `path`; empty (no problem) when there is none yet. A record larger than
// 1 MiB is refused as damaged, and its lines that do not parse are left out.
[[nodiscard]] NamingRecord ReadNamingRecord(const std::string& path);
// Writes `record` as the whole file `path` (the folders made as needed), atomically.
[[nodiscard]] AtomicWriteResult WriteNamingRecord(const std::string& path, const NamingRecord& record);

// What tells a picture from another whatever its name: its size and a 64-bit digest of its
// bytes, as text ("1234:0123456789abcdef"); "" when the file cannot be read.
[[nodiscard]] std::string PictureDigest(const std::string& path);

// The names planning must respect for `user`: every name in the queue and in the record,
// and the record's own names for the pictures it knows (matched by `digests`, one for each
// of `inputs`, "" for none).
[[nodiscard]] TakenNames TakenNamesFor(const QueueListing& queued, const NamingRecord& record);

// Puts the queued pictures of a run into the record: each name with its picture's path and
// digest, replacing what the record held under that name.
void RecordQueued(NamingRecord& record, const std::string& name, const std::string& source, const std::string& digest);

// The queue of `user` with each file's source picture from the record (QueuedFile::source).
[[nodiscard]] QueueListing ListQueuedWithSources(const CInstallAide& aide, const std::string& user);
