#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hotsync/install_aide.h"

// What the back ends share about the files in a queue: how a queued file is looked at,
// named and compared, and how a failure is worded.

// The stored name (Windows-1252) of the database at `path`, read from its header and
// record list alone, never more than kMaxImageDatabaseFileBytes (a listed file may be a
// large application, or anything at all); nothing for a file that is not a database or
// cannot be read. A file is taken for a database when its name field ends with a zero
// after at least one byte and its record list and blocks lie within the file, in order.
[[nodiscard]] std::optional<std::string> ReadStoredDatabaseName(const std::string& path);
// A queued file as it stands now: its database name, size and date.
[[nodiscard]] QueuedFile DescribeQueuedFile(const std::string& path);
// Case-insensitive by database name, then by path, so a listing reads like the users do.
void SortQueued(std::vector<QueuedFile>& files);
// True when `file` is what a person meant by `name`: its database name, compared as the
// queue compares names, or the queued file's own name (for a file that is no database).
[[nodiscard]] bool NamesQueuedFile(const QueuedFile& file, const std::string& name);
// True when `file` holds a database whose name clashes with `databaseName` (UTF-8).
[[nodiscard]] bool SameDatabaseName(const QueuedFile& file, const std::string& databaseName);

// `folder` and `name` joined by one '/'.
[[nodiscard]] std::string JoinPath(const std::string& folder, const std::string& name);
// The system's wording of `error` ("Permission denied").
[[nodiscard]] std::string SystemReason(int error);
// Why `path` cannot be queued: the system's reason when it cannot be looked at, else
// that it is no regular file.
[[nodiscard]] std::string SourceProblem(const std::string& path);
// A failed QueueResult about `where`.
[[nodiscard]] QueueResult QueueFailure(std::string where, std::string reason);
