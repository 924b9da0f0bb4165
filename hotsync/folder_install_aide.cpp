#include "hotsync/folder_install_aide.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "convert/atomic_file.h"
#include "convert/database_name.h"
#include "convert/messages.h"
#include "convert/palm_database.h"
#include "convert/safe_file_name.h"
#include "convert/text_encoding.h"
#include "hotsync/install_aide.h"
#include "hotsync/queued_file.h"

namespace {

namespace fs = std::filesystem;

bool IsSafeUserName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// Case-insensitive order; names that differ only in case keep a fixed order among themselves.
bool UserNameLess(const std::string& a, const std::string& b)
{
    const std::string keyA = DatabaseNameKey(a);
    const std::string keyB = DatabaseNameKey(b);
    return keyA != keyB ? keyA < keyB : a < b;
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

// The bytes of `path` equal `bytes`: a copy queued again unchanged replaces nothing. A
// file larger than `bytes` differs without a byte of it being read.
bool HoldsBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> held;
    return ReadDatabaseBytes(path, held, static_cast<std::int64_t>(bytes.size())) == DatabaseFileRead::kRead &&
           held == bytes;
}

// `fileName` ("IMG.pdb") numbered: "IMG 2.pdb".
std::string NumberedFileName(const std::string& fileName, int number)
{
    const fs::path name(fileName);
    return name.stem().string() + " " + std::to_string(number) + name.extension().string();
}

// `fileName`, or the first free numbered one when that file holds another database
// (or a database where a file that is not one comes): a name the card's file system
// folds together never makes one copy replace another database.
std::string FreeFileName(const QueueListing& queued, const std::string& fileName, const std::string& databaseName)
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

class CFolderInstallAide final : public CInstallAide {
public:
    explicit CFolderInstallAide(const std::string& root) : CInstallAide(ListUserFolders(root)), root(root) {}

    QueueResult Queue(const std::string& userName, const std::string& path) override
    {
        // The user names a folder here, so it must not lead out of the HotSync folder.
        if (!IsSafeUserName(userName) || !HasUser(userName))
            return QueueFailure(root, std::string(kNoHotSyncUserText) + " '" + userName + "'");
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
        // From here to the last removal the queue is this call's: another program queueing
        // for the user would otherwise choose the same file name, or miss this copy.
        const std::unique_ptr<CQueueLock> lock = LockQueue(userName);
        if (!lock->Held())
            return QueueFailure(userFolder, lock->Problem());
        const std::unique_lock<std::mutex> turn = lock->Turn();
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
        const std::unique_ptr<CQueueLock> lock = LockQueue(userName);
        if (!lock->Held()) {
            result.notQueued = databaseNames;
            if (IsSafeUserName(userName) && HasUser(userName))
                result.problem = lock->Problem();
            return result;
        }
        const std::unique_lock<std::mutex> turn = lock->Turn();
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

protected:
    std::string QueueFolder(const std::string& userName) const override { return JoinPath(root, userName); }

private:
    std::string root;
};

}  // namespace

std::unique_ptr<CInstallAide> OpenFolderInstallAide(const std::string& root)
{
    return std::make_unique<CFolderInstallAide>(root);
}
