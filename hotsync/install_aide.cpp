#include "hotsync/install_aide.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "convert/atomic_file.h"
#include "convert/database_name.h"
#include "convert/messages.h"
#include "convert/palm_database.h"
#include "convert/text_encoding.h"
#include "hotsync/user_folders.h"
#include "image/regular_file.h"

namespace {

namespace fs = std::filesystem;

constexpr char kJpilotDefaultUser[] = "J-Pilot";
// jpilot.rc is a short list of preferences; anything past this is not read.
constexpr std::size_t kMaxJpilotRcBytes = std::size_t{1} << 20;
// The install list holds one path per line; a longer one is not ours to rewrite.
constexpr std::size_t kMaxInstallListBytes = std::size_t{16} << 20;

enum class SmallFileRead { kRead, kMissing, kFailed };

// The first `limit` bytes of the file at `path` into `out`. With `refuseLonger` a file
// holding more than `limit` bytes fails instead.
SmallFileRead ReadSmallFile(const std::string& path, std::size_t limit, bool refuseLonger,
                            std::vector<std::uint8_t>& out)
{
    const FilePtr file(OpenRegularFile(path));
    if (!file)
        return errno == ENOENT ? SmallFileRead::kMissing : SmallFileRead::kFailed;
    // A file that is already too long is refused before a byte of it is read.
    struct stat status {};
    if (refuseLonger && ::fstat(::fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) > limit)
        return SmallFileRead::kFailed;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[16384];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        const std::size_t room = limit - bytes.size();
        if (got > room) {
            if (refuseLonger)
                return SmallFileRead::kFailed;
            bytes.insert(bytes.end(), chunk, chunk + room);
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < sizeof chunk)
            break;
    }
    if (std::ferror(file.get()))
        return SmallFileRead::kFailed;
    out = std::move(bytes);
    return SmallFileRead::kRead;
}

bool IsSafeUserName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string GetEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : std::string{value};
}

// `folder` and `name` joined by one '/'.
std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive order; names that differ only in case keep a fixed order among themselves.
bool UserNameLess(const std::string& a, const std::string& b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(FoldAscii(a[i]));
        const auto y = static_cast<unsigned char>(FoldAscii(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The visible immediate subfolders of `root` (links to folders count), in UserNameLess order.
std::vector<std::string> ListUserFolders(const std::string& root)
{
    std::vector<std::string> names;
    if (root.empty())
        return names;
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code kindError;
        if (!name.empty() && name.front() != '.' && it->is_directory(kindError))
            names.push_back(name);
    }
    if (error)
        return {};
    std::sort(names.begin(), names.end(), UserNameLess);
    return names;
}

std::string_view TrimSpace(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The `user` line of jpilot.rc ("user NAME"), or the default name without one.
std::string ReadJpilotUser(const std::string& rcPath)
{
    std::vector<std::uint8_t> bytes;
    if (ReadSmallFile(rcPath, kMaxJpilotRcBytes, false, bytes) != SmallFileRead::kRead)
        return kJpilotDefaultUser;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (line.size() > 4 && line.substr(0, 4) == "user" && (line[4] == ' ' || line[4] == '\t')) {
            const std::string_view name = TrimSpace(line.substr(5));
            if (!name.empty())
                return std::string{name};
        }
        start = end + 1;
    }
    return kJpilotDefaultUser;
}

// Characters the folder aide never puts in a file name: the path separators, and what the
// FAT file system of a memory card refuses.
constexpr std::string_view kUnsafeFileNameCharacters = "/\\:*?\"<>|";

// A database name (Windows-1252, as stored) as a file name for the folder aide: UTF-8, each
// control character and each of kUnsafeFileNameCharacters replaced by '_', and so is a
// leading '.' or space and a trailing '.' or space (hidden, or trimmed on a card), then
// ".pdb". "" for an empty name.
std::string DatabaseFileName(const std::string& databaseName)
{
    std::string name = Windows1252ToUtf8(databaseName);
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || kUnsafeFileNameCharacters.find(c) != std::string_view::npos)
            c = '_';
    }
    // C1 controls (U+0080..U+009F) are two bytes, 0xC2 then 0x80..0x9F, in UTF-8.
    for (std::size_t at = 0; at + 1 < name.size(); ++at) {
        const auto lead = static_cast<unsigned char>(name[at]);
        const auto next = static_cast<unsigned char>(name[at + 1]);
        if (lead == 0xC2 && next >= 0x80 && next <= 0x9F)
            name.replace(at, 2, "_");
    }
    if (name.empty())
        return {};
    if (name.front() == '.' || name.front() == ' ')
        name.front() = '_';
    if (name.back() == '.' || name.back() == ' ')
        name.back() = '_';
    return name + ".pdb";
}

std::string SystemReason(int error)
{
    return std::strerror(error);
}

// The stored name of the database at `path`, read from its header alone (a listed file
// may be a large application); nothing for a file that is not a database or cannot be
// read. A name field without its final zero is no database's.
std::optional<std::string> ReadStoredDatabaseName(const std::string& path)
{
    const FilePtr file(OpenRegularFile(path));
    if (!file)
        return std::nullopt;
    std::uint8_t header[kDatabaseHeaderBytes];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header)
        return std::nullopt;
    const auto* name = reinterpret_cast<const char*>(header);
    const void* end = std::memchr(name, 0, kDatabaseNameBytes);
    if (end == nullptr || end == name)
        return std::nullopt;
    return std::string(name, static_cast<const char*>(end));
}

// A queued file as it stands now: its database name, size and date.
QueuedFile DescribeQueuedFile(const std::string& path)
{
    QueuedFile queued;
    queued.path = path;
    if (const std::optional<std::string> stored = ReadStoredDatabaseName(path))
        queued.databaseName = Windows1252ToUtf8(*stored);
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        queued.size = static_cast<std::int64_t>(status.st_size);
        queued.modified = static_cast<std::int64_t>(status.st_mtime);
    }
    return queued;
}

// Case-insensitive by database name, then by path, so a listing reads like the users do.
void SortQueued(std::vector<QueuedFile>& files)
{
    std::sort(files.begin(), files.end(), [](const QueuedFile& a, const QueuedFile& b) {
        const std::string keyA = DatabaseNameKey(a.databaseName);
        const std::string keyB = DatabaseNameKey(b.databaseName);
        return keyA != keyB ? keyA < keyB : a.path < b.path;
    });
}

// 1 when `file` is what a person meant by `name`: its database name, compared as the
// queue compares names, or the queued file's own name (for a file that is no database).
bool NamesQueuedFile(const QueuedFile& file, const std::string& name)
{
    if (!file.databaseName.empty() && DatabaseNameKey(file.databaseName) == DatabaseNameKey(name))
        return true;
    return fs::path(file.path).filename().string() == name;
}

bool SameDatabaseName(const QueuedFile& file, const std::string& databaseName)
{
    return !databaseName.empty() && !file.databaseName.empty() &&
           DatabaseNameKey(file.databaseName) == DatabaseNameKey(databaseName);
}

// The bytes of `path` equal `bytes`: a copy queued again unchanged replaces nothing.
bool HoldsBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> held;
    return ReadDatabaseBytes(path, held) == DatabaseFileRead::kRead && held == bytes;
}

// `fileName` ("IMG.pdb") numbered: "IMG 2.pdb".
std::string NumberedFileName(const std::string& fileName, int number)
{
    const fs::path name(fileName);
    return name.stem().string() + " " + std::to_string(number) + name.extension().string();
}

// Why `path` cannot be queued: the system's reason when it cannot be looked at, else
// that it is no regular file.
std::string SourceProblem(const std::string& path)
{
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0)
        return SystemReason(path.empty() ? ENOENT : errno);
    return kNotRegularFileReason;
}

QueueResult QueueFailure(std::string where, std::string reason)
{
    QueueResult result;
    result.where = std::move(where);
    result.reason = std::move(reason);
    return result;
}

class CNoInstallAide final : public CInstallAide {
public:
    CNoInstallAide() : CInstallAide({}) {}
    QueueResult Queue(const std::string& userName, const std::string&) override
    {
        return QueueFailure(userName, "installing is switched off");
    }
    QueueListing ListQueued(const std::string&) const override { return {}; }
    WithdrawResult Withdraw(const std::string&, const std::vector<std::string>& databaseNames) override
    {
        return {{}, databaseNames, {}};
    }
    std::string GetLocation() const override { return {}; }
};

class CFolderInstallAide final : public CInstallAide {
public:
    explicit CFolderInstallAide(const std::string& root) : CInstallAide(ListUserFolders(root)), root(root) {}

    QueueResult Queue(const std::string& userName, const std::string& path) override
    {
        // The user names a folder here, so it must not lead out of the HotSync folder.
        if (!IsSafeUserName(userName) || !HasUser(userName))
            return QueueFailure(root, "no HotSync user '" + userName + "'");
        const std::string source = CheckRequest(userName, path);
        if (source.empty())
            return QueueFailure(path, SourceProblem(path));
        const std::string userFolder = JoinPath(root, userName);
        std::error_code error;
        if (!fs::is_directory(userFolder, error))
            return QueueFailure(userFolder, error ? error.message() : SystemReason(ENOTDIR));
        // The whole file is in memory before the copy starts, so a source that changes or
        // fails to read half-way never reaches the HotSync folder.
        std::vector<std::uint8_t> bytes;
        errno = 0;
        if (ReadDatabaseBytes(source, bytes) != DatabaseFileRead::kRead)
            return QueueFailure(source, errno != 0 ? SystemReason(errno) : std::string(kCannotReadReason));
        // On the handheld a database is known by its name, so the copy is named after it:
        // two names never replace each other, and a name queued again replaces the older
        // copy as the handheld would. A file that is not a database keeps its own name.
        PalmDatabase database;
        std::string databaseName;
        std::string fileName;
        if (ReadPalmDatabase(bytes.data(), bytes.size(), database)) {
            databaseName = Windows1252ToUtf8(database.name);
            fileName = DatabaseFileName(database.name);
        }
        if (fileName.empty())
            fileName = fs::path(source).filename().string();
        const QueueListing queued = ListQueued(userName);
        fileName = FreeFileName(queued, fileName, databaseName);
        // A symbolic link planted in a user's folder is replaced by the copy itself; the file
        // it points to, perhaps outside the HotSync folder, stays as it is.
        const std::string target = JoinPath(userFolder, fileName);
        std::vector<QueuedFile> replaced;
        for (const QueuedFile& file : queued.files) {
            const bool sameName = SameDatabaseName(file, databaseName) ||
                                  (databaseName.empty() && file.path == target);
            if (sameName && !(file.path == target && HoldsBytes(target, bytes)))
                replaced.push_back(file);
        }
        AtomicWriteOptions options;
        options.symlinks = SymlinkAtTarget::kReplace;
        if (const AtomicWriteResult written = WriteFileReplacing(target, bytes.data(), bytes.size(), options);
            !written.Written())
            // A folder standing where the copy goes is that name's fault, not the user folder's.
            return QueueFailure(written.error == EISDIR ? target : userFolder, written.Reason());
        // The older copy under another spelling of the name ("img.pdb" for "IMG") goes,
        // so the queue never holds two databases the handheld would take for one.
        QueueResult result;
        result.queued = true;
        for (const QueuedFile& file : replaced) {
            std::error_code removeError;
            if (file.path != target && !fs::remove(file.path, removeError) && removeError)
                continue;
            result.replaced.push_back(file);
        }
        return result;
    }

    QueueListing ListQueued(const std::string& userName) const override
    {
        QueueListing listing;
        if (!IsSafeUserName(userName) || !HasUser(userName))
            return listing;
        const std::string userFolder = JoinPath(root, userName);
        std::error_code error;
        for (fs::directory_iterator it(userFolder, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            std::error_code kindError;
            // A hidden name is the atomic writer's temporary file, or nothing of ours.
            if (!name.empty() && name.front() != '.' && it->is_regular_file(kindError))
                listing.files.push_back(DescribeQueuedFile(JoinPath(userFolder, name)));
        }
        if (error)
            listing.problem = userFolder + ": " + error.message();
        SortQueued(listing.files);
        return listing;
    }

    WithdrawResult Withdraw(const std::string& userName, const std::vector<std::string>& databaseNames) override
    {
        WithdrawResult result;
        const QueueListing listing = ListQueued(userName);
        result.problem = listing.problem;
        for (const std::string& name : databaseNames) {
            bool found = false;
            for (const QueuedFile& file : listing.files) {
                if (!NamesQueuedFile(file, name))
                    continue;
                found = true;
                std::error_code error;
                if (fs::remove(file.path, error))
                    result.withdrawn.push_back(file);
                else if (error && result.problem.empty())
                    result.problem = file.path + ": " + error.message();
            }
            if (!found)
                result.notQueued.push_back(name);
        }
        return result;
    }

    std::string GetLocation() const override { return root; }

private:
    // `fileName`, or the first free numbered one when that file holds another database
    // (or a database where a file that is not one comes): a name the card's file system
    // folds together never makes one copy replace another database.
    static std::string FreeFileName(const QueueListing& queued, const std::string& fileName,
                                    const std::string& databaseName)
    {
        const auto occupant = [&](const std::string& name) -> const QueuedFile* {
            // A memory card's file system takes names differing in case for one file.
            const std::string key = DatabaseNameKey(name);
            for (const QueuedFile& file : queued.files) {
                if (DatabaseNameKey(fs::path(file.path).filename().string()) == key)
                    return &file;
            }
            return nullptr;
        };
        std::string candidate = fileName;
        for (int number = 2;; ++number) {
            const QueuedFile* file = occupant(candidate);
            const bool fits = file == nullptr || (databaseName.empty() ? file->databaseName.empty()
                                                                       : SameDatabaseName(*file, databaseName));
            // The occupant's own spelling is kept: on a card, removing "img.pdb" after
            // writing "IMG.pdb" would remove the new copy.
            if (fits)
                return file == nullptr ? candidate : fs::path(file->path).filename().string();
            candidate = NumberedFileName(fileName, number);
        }
    }

    std::string root;
};

class CJpilotInstallAide final : public CInstallAide {
public:
    explicit CJpilotInstallAide(const std::string& jpilotFolder)
        : CInstallAide(IsFolder(jpilotFolder) ? std::vector<std::string>{ReadJpilotUser(JoinPath(jpilotFolder, "jpilot.rc"))}
                                              : std::vector<std::string>{}),
          folder(jpilotFolder)
    {
    }

    QueueResult Queue(const std::string& userName, const std::string& path) override
    {
        if (!HasUser(userName))
            return QueueFailure(folder, "no HotSync user '" + userName + "'");
        const std::string entry = CheckRequest(userName, path);
        if (entry.empty())
            return QueueFailure(path, SourceProblem(path));
        // The list holds one path per line; a path with a line break would become two entries.
        if (entry.find_first_of("\r\n") != std::string::npos)
            return QueueFailure(entry, "a line break in the path");
        InstallList list;
        if (std::string problem = ReadList(list); !problem.empty())
            return QueueFailure(ListPath(), problem);
        const std::optional<std::string> stored = ReadStoredDatabaseName(entry);
        const std::string databaseName = stored ? Windows1252ToUtf8(*stored) : std::string{};
        // The entry itself stays where it is; another file of the same database name is
        // taken out of the list, as the handheld would keep only the last one.
        QueueResult result;
        bool listed = false;
        std::vector<std::string> kept;
        for (const std::string& line : list.lines) {
            const std::string listedPath = LinePath(line);
            if (listedPath == entry) {
                listed = true;
            } else if (!listedPath.empty() && SameDatabaseName(DescribeQueuedFile(listedPath), databaseName)) {
                result.replaced.push_back(DescribeQueuedFile(listedPath));
                continue;
            }
            kept.push_back(line);
        }
        if (!listed)
            kept.push_back(entry);
        if (listed && result.replaced.empty()) {
            result.queued = true;
            return result;
        }
        if (const AtomicWriteResult written = WriteList(kept); !written.Written())
            return QueueFailure(ListPath(), written.Reason());
        result.queued = true;
        return result;
    }

    QueueListing ListQueued(const std::string& userName) const override
    {
        QueueListing listing;
        if (!HasUser(userName))
            return listing;
        InstallList list;
        if (std::string problem = ReadList(list); !problem.empty()) {
            listing.problem = ListPath() + ": " + problem;
            return listing;
        }
        for (const std::string& line : list.lines) {
            if (const std::string listedPath = LinePath(line); !listedPath.empty())
                listing.files.push_back(DescribeQueuedFile(listedPath));
        }
        SortQueued(listing.files);
        return listing;
    }

    WithdrawResult Withdraw(const std::string& userName, const std::vector<std::string>& databaseNames) override
    {
        WithdrawResult result;
        InstallList list;
        if (!HasUser(userName)) {
            result.notQueued = databaseNames;
            return result;
        }
        if (std::string problem = ReadList(list); !problem.empty()) {
            result.notQueued = databaseNames;
            result.problem = ListPath() + ": " + problem;
            return result;
        }
        std::vector<bool> found(databaseNames.size(), false);
        std::vector<std::string> kept;
        for (const std::string& line : list.lines) {
            const std::string listedPath = LinePath(line);
            const QueuedFile file = DescribeQueuedFile(listedPath);
            bool withdrawn = false;
            for (std::size_t i = 0; i < databaseNames.size(); ++i) {
                if (!listedPath.empty() && NamesQueuedFile(file, databaseNames[i])) {
                    found[i] = true;
                    withdrawn = true;
                }
            }
            if (withdrawn)
                result.withdrawn.push_back(file);
            else
                kept.push_back(line);
        }
        for (std::size_t i = 0; i < databaseNames.size(); ++i) {
            if (!found[i])
                result.notQueued.push_back(databaseNames[i]);
        }
        if (result.withdrawn.empty())
            return result;
        if (const AtomicWriteResult written = WriteList(kept); !written.Written()) {
            result.problem = ListPath() + ": " + written.Reason();
            result.withdrawn.clear();
            result.notQueued = databaseNames;
        }
        return result;
    }

    std::string GetLocation() const override { return folder; }

private:
    struct InstallList {
        std::vector<std::string> lines;  // as they stand, without their '\n'
    };

    static bool IsFolder(const std::string& path)
    {
        std::error_code error;
        return fs::is_directory(path, error);
    }

    std::string ListPath() const { return JoinPath(folder, "jpilot.install"); }

    // A line's path: a "\r\n" line ending loses its '\r'.
    static std::string LinePath(const std::string& line)
    {
        return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
    }

    // The list's lines into `list`; a missing list is an empty one. The problem, or "".
    std::string ReadList(InstallList& list) const
    {
        std::vector<std::uint8_t> bytes;
        errno = 0;
        const SmallFileRead read = ReadSmallFile(ListPath(), kMaxInstallListBytes, true, bytes);
        if (read == SmallFileRead::kFailed)
            return errno != 0 ? SystemReason(errno) : std::string("longer than any install list");
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            list.lines.emplace_back(text.substr(start, end - start));
            start = end + 1;
        }
        return {};
    }

    // The list is rewritten whole through the atomic writer, so a full disk leaves the
    // older list as it was instead of half a line at its end.
    AtomicWriteResult WriteList(const std::vector<std::string>& lines) const
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return WriteFileReplacing(ListPath(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }

    std::string folder;
};

}  // namespace

CInstallAide::CInstallAide(std::vector<std::string> users) : users(std::move(users)) {}

int CInstallAide::GetUserCount() const
{
    return static_cast<int>(users.size());
}

std::string CInstallAide::GetUserName(int index) const
{
    if (index < 0 || index >= GetUserCount())
        return {};
    return users[static_cast<std::size_t>(index)];
}

int CInstallAide::HasUser(const std::string& userName) const
{
    return std::find(users.begin(), users.end(), userName) != users.end() ? 1 : 0;
}

int CInstallAide::InstallFile(const std::string& userName, const std::string& path)
{
    return Queue(userName, path).queued ? 1 : 0;
}

std::optional<QueuedFile> CInstallAide::FindQueued(const std::string& userName, const std::string& databaseName,
                                                   const std::string& path) const
{
    std::string absolute;
    if (!path.empty()) {
        std::error_code error;
        absolute = fs::absolute(path, error).lexically_normal().string();
    }
    for (const QueuedFile& file : ListQueued(userName).files) {
        if (SameDatabaseName(file, databaseName) && file.path != absolute)
            return file;
    }
    return std::nullopt;
}

int CInstallAide::LocationExists() const
{
    const std::string location = GetLocation();
    std::error_code error;
    return location.empty() || fs::is_directory(location, error) ? 1 : 0;
}

std::string QueueResult::FailureText() const
{
    return queued ? std::string{} : where + ": " + reason;
}

std::string MissingHotSyncFolderText(const std::string& folder)
{
    return "The HotSync folder " + folder + " is not there (is the memory card mounted?)";
}

std::string CInstallAide::CheckRequest(const std::string& userName, const std::string& path) const
{
    if (userName.empty() || std::find(users.begin(), users.end(), userName) == users.end())
        return {};
    if (path.empty() || path.find('\0') != std::string::npos)
        return {};
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error || !fs::is_regular_file(absolute, error))
        return {};
    return absolute.lexically_normal().string();
}

InstallAideChoice ParseInstallAideChoice(const std::string& text, int& valid)
{
    const std::size_t colon = text.find(':');
    std::string name{TrimSpace(std::string_view(text).substr(0, colon))};
    std::transform(name.begin(), name.end(), name.begin(), FoldAscii);
    const std::string location = colon == std::string::npos ? std::string{} : text.substr(colon + 1);
    valid = 1;
    if (name == "none" && colon == std::string::npos)
        return {InstallAideKind::kNone, {}};
    if (name == "folder")
        return {InstallAideKind::kFolder, location};
    if (name == "jpilot")
        return {InstallAideKind::kJpilot, location};
    valid = 0;
    return {};
}

std::string DefaultHotSyncRoot()
{
    return DataFolder() + "/Fernhollow/Quillmark/HotSync";
}

std::string DefaultJpilotHome()
{
    const std::string jpilotHome = GetEnvironment("JPILOT_HOME");
    return jpilotHome.empty() ? HomeFolder() : jpilotHome;
}

InstallAideChoice ChooseInstallAide(const InstallAideInputs& inputs)
{
    int valid = 0;
    const InstallAideChoice fromEnvironment = ParseInstallAideChoice(inputs.environment, valid);
    if (valid)
        return fromEnvironment;

    InstallAideChoice fromSettings = ParseInstallAideChoice(inputs.backend, valid);
    if (valid) {
        if (fromSettings.kind != InstallAideKind::kNone && fromSettings.location.empty())
            fromSettings.location = inputs.root;
        return fromSettings;
    }

    std::error_code error;
    if (fs::is_directory(JoinPath(DefaultJpilotHome(), ".jpilot"), error))
        return {InstallAideKind::kJpilot, {}};
    return {InstallAideKind::kFolder, {}};
}

namespace {

std::string FolderOf(const InstallAideChoice& choice)
{
    switch (choice.kind) {
    case InstallAideKind::kFolder:
        return choice.location.empty() ? DefaultHotSyncRoot() : choice.location;
    case InstallAideKind::kJpilot:
        return JoinPath(choice.location.empty() ? DefaultJpilotHome() : choice.location, ".jpilot");
    case InstallAideKind::kNone:
        break;
    }
    return {};
}

// A folder the person named must be there; the default ones may be missing.
InstallAideCheck CheckNamedFolder(const InstallAideChoice& choice, const std::string& where)
{
    std::error_code error;
    if (choice.kind == InstallAideKind::kNone || choice.location.empty())
        return {};
    const std::string folder = FolderOf(choice);
    if (fs::is_directory(folder, error))
        return {};
    return {InstallAideProblem::kNoSuchFolder, where, folder, choice.kind};
}

}  // namespace

InstallAideCheck CheckInstallAideInputs(const InstallAideInputs& inputs)
{
    int valid = 0;
    const InstallAideChoice fromEnvironment = ParseInstallAideChoice(inputs.environment, valid);
    if (valid)
        return CheckNamedFolder(fromEnvironment, kInstallAideEnvironment);
    if (!TrimSpace(inputs.environment).empty())
        return {InstallAideProblem::kUnknownValue, kInstallAideEnvironment, inputs.environment};
    InstallAideChoice fromSettings = ParseInstallAideChoice(inputs.backend, valid);
    if (valid) {
        const bool fromRoot = fromSettings.kind != InstallAideKind::kNone && fromSettings.location.empty();
        if (fromRoot)
            fromSettings.location = inputs.root;
        return CheckNamedFolder(fromSettings, fromRoot ? kInstallAideRootKey : kInstallAideBackendKey);
    }
    if (!TrimSpace(inputs.backend).empty())
        return {InstallAideProblem::kUnknownValue, kInstallAideBackendKey, inputs.backend};
    return {};
}

std::string InstallAideProblemText(const InstallAideCheck& check)
{
    switch (check.problem) {
    case InstallAideProblem::kUnknownValue:
        return check.where + ": unknown install aide '" + check.value + "' (accepted: " + kInstallAideValues + ")";
    case InstallAideProblem::kNoSuchFolder:
        if (check.kind == InstallAideKind::kFolder)
            return check.where + ": " + MissingHotSyncFolderText(check.value);
        return check.where + ": no such folder " + check.value;
    case InstallAideProblem::kNone:
        break;
    }
    return {};
}

std::string WhereUsersComeFrom(const InstallAideChoice& choice)
{
    switch (choice.kind) {
    case InstallAideKind::kFolder: {
        const std::string folder = FolderOf(choice);
        // A folder the person named that is missing is most likely on a card not mounted;
        // the default one is missing until the first user is made.
        std::error_code error;
        if (!choice.location.empty() && !fs::is_directory(folder, error))
            return MissingHotSyncFolderText(folder) + ".";
        return "Each folder in " + folder + " is a HotSync user: create one named after the handheld's user.";
    }
    case InstallAideKind::kJpilot:
        return "J-Pilot's user is named by " + JoinPath(FolderOf(choice), "jpilot.rc") +
               ": start J-Pilot once so that its folder exists.";
    case InstallAideKind::kNone:
        break;
    }
    return std::string("Installing is switched off: set ") + kInstallAideEnvironment + " to folder or jpilot.";
}

std::unique_ptr<CInstallAide> OpenInstallAide(const InstallAideChoice& choice)
{
    switch (choice.kind) {
    case InstallAideKind::kFolder:
        return std::make_unique<CFolderInstallAide>(choice.location.empty() ? DefaultHotSyncRoot()
                                                                            : choice.location);
    case InstallAideKind::kJpilot: {
        const std::string home = choice.location.empty() ? DefaultJpilotHome() : choice.location;
        return std::make_unique<CJpilotInstallAide>(JoinPath(home, ".jpilot"));
    }
    case InstallAideKind::kNone:
        break;
    }
    return std::make_unique<CNoInstallAide>();
}

std::unique_ptr<CInstallAide> OpenInstallAide(const InstallAideInputs& inputs)
{
    return OpenInstallAide(ChooseInstallAide(inputs));
}
