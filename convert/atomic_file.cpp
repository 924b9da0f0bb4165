#include "convert/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "convert/path_parts.h"

namespace {

// How many fresh names are tried before giving up when they are all taken.
constexpr int kTemporaryNameAttempts = 16;
// The kernel gives up on a path after as many links; so do we.
constexpr int kMaxSymlinkHops = 40;
// Named temporary files that can be in flight at once and still be removed by a signal.
// A write beyond that still works; it is only not cleaned up if the process is stopped.
constexpr int kTemporarySlots = 64;

// Closes a file descriptor it owns on every return path.
class CFileDescriptor {
public:
    explicit CFileDescriptor(int descriptor) : fd(descriptor) {}
    ~CFileDescriptor() { Close(); }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    [[nodiscard]] int Get() const { return fd; }
    // 0 when the descriptor was closed without error (or there was none), else errno.
    int Close()
    {
        if (fd < 0)
            return 0;
        const int result = ::close(fd);
        fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd = -1;
};

// The signal handler may only read what is already complete: a slot is armed after its
// path has been copied in, and disarmed before the path can change.
enum SlotState : int { kSlotFree, kSlotBusy, kSlotArmed };
struct TemporarySlot {
    std::atomic<int> state{kSlotFree};
    char path[PATH_MAX]{};
};
// Built by the compiler, not at start-up: a constructor run then would touch every page of
// the table in each process, writing a file or not.
constinit TemporarySlot temporarySlots[kTemporarySlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free slots");

extern "C" void RemoveTemporariesAndRaise(int signalNumber)
{
    for (TemporarySlot& slot : temporarySlots) {
        if (slot.state.load(std::memory_order_acquire) == kSlotArmed)
            ::unlink(slot.path);
    }
    // The default action then ends the process as if no handler had been there.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

// Only a signal nobody else handles or ignores is taken over: a program with its own
// handler (or started with the signal ignored) keeps it.
void InstallSignalCleanupOnce()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (const int signalNumber : {SIGINT, SIGTERM}) {
            struct sigaction previous {};
            if (::sigaction(signalNumber, nullptr, &previous) != 0 ||
                (previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL)
                continue;
            struct sigaction action {};
            action.sa_handler = RemoveTemporariesAndRaise;
            sigemptyset(&action.sa_mask);
            sigaddset(&action.sa_mask, SIGINT);
            sigaddset(&action.sa_mask, SIGTERM);
            ::sigaction(signalNumber, &action, nullptr);
        }
    });
}

// Holds one named temporary file in the registry the signal handler empties.
class CTemporaryRegistration {
public:
    CTemporaryRegistration() = default;
    ~CTemporaryRegistration() { Disarm(); }
    CTemporaryRegistration(const CTemporaryRegistration&) = delete;
    CTemporaryRegistration& operator=(const CTemporaryRegistration&) = delete;

    void Arm(const std::string& path)
    {
        Disarm();
        if (path.size() >= PATH_MAX)
            return;
        InstallSignalCleanupOnce();
        for (int i = 0; i < kTemporarySlots; ++i) {
            int expected = kSlotFree;
            if (temporarySlots[i].state.compare_exchange_strong(expected, kSlotBusy)) {
                std::memcpy(temporarySlots[i].path, path.c_str(), path.size() + 1);
                temporarySlots[i].state.store(kSlotArmed, std::memory_order_release);
                slot = i;
                return;
            }
        }
    }
    void Disarm()
    {
        if (slot < 0)
            return;
        temporarySlots[slot].state.store(kSlotBusy, std::memory_order_release);
        temporarySlots[slot].state.store(kSlotFree, std::memory_order_release);
        slot = -1;
    }

private:
    int slot = -1;
};

std::string FolderOf(const std::string& path)
{
    const std::size_t nameStart = FileNameStart(path);
    return nameStart == 0 ? std::string{"."} : path.substr(0, nameStart);
}

// A short hidden name: the target's own name could already be near the length limit.
std::string TemporaryName(const std::string& folder, std::uint64_t token)
{
    char name[48];
    std::snprintf(name, sizeof name, ".quillmark-%016llx.tmp",
                  static_cast<unsigned long long>(token));
    return folder == "." ? std::string{name} : folder + name;
}

// The generator is per call, so parallel writers share nothing; O_EXCL or link's EEXIST
// settles a clash.
std::mt19937_64 TemporaryTokens()
{
    std::random_device entropy;
    return std::mt19937_64((std::uint64_t{entropy()} << 32) ^ entropy() ^
                           static_cast<std::uint64_t>(::getpid()));
}

// 0 when every byte went out, else errno.
int WriteAll(int fd, const std::uint8_t* data, std::size_t size, const std::function<void()>& afterChunk)
{
    while (size > 0) {
        const std::size_t piece = size < kAtomicWriteChunkBytes ? size : kAtomicWriteChunkBytes;
        const ssize_t written = ::write(fd, data, piece);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        if (afterChunk)
            afterChunk();
    }
    return 0;
}

// Makes the rename itself durable. A folder that cannot be opened or synced does not
// undo a rename that already happened, so the outcome is not reported.
void SyncFolder(const std::string& folder)
{
    const CFileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0)
        ::fsync(fd.Get());
}

// Where a relative link's text points, seen from the folder holding the link.
std::string JoinLinkTarget(const std::string& linkPath, const std::string& target)
{
    if (!target.empty() && target.front() == '/')
        return target;
    const std::string folder = FolderOf(linkPath);
    return folder == "." ? target : folder + target;
}

// Whether the caller refuses to write into the file `status` describes.
bool Refused(const AtomicWriteOptions& options, const struct stat& status)
{
    return options.refuseFile && options.refuseFile(static_cast<std::uint64_t>(status.st_dev),
                                                    static_cast<std::uint64_t>(status.st_ino));
}

// The name that will be replaced once every symlink at the end of `path` is followed; a
// missing file ends the walk, so a dangling link creates the file it names. 0 or errno.
int ResolveFinalPath(const std::string& path, std::string& out)
{
    std::string current = path;
    std::vector<char> target(PATH_MAX);
    for (int hop = 0; hop <= kMaxSymlinkHops; ++hop) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) {
            if (errno != ENOENT)
                return errno;
            out = current;
            return 0;
        }
        if (!S_ISLNK(status.st_mode)) {
            out = current;
            return 0;
        }
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0)
            return errno;
        if (static_cast<std::size_t>(length) >= target.size())
            return ENAMETOOLONG;
        current = JoinLinkTarget(current, std::string(target.data(), static_cast<std::size_t>(length)));
    }
    return ELOOP;
}

// The new file takes the old one's owner and group where the process may give them, then
// its permission bits. The set-id bits are not carried over: they were granted to the
// old content. 0 or errno.
int CopyOwnerAndMode(int fd, const struct stat* old)
{
    if (old == nullptr)
        return 0;
    if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
        if (errno != EPERM)
            return errno;
        // Not allowed to give the file away; keeping the group may still be allowed.
        (void)::fchown(fd, static_cast<uid_t>(-1), old->st_gid);
    }
    return ::fchmod(fd, old->st_mode & 0777) == 0 ? 0 : errno;
}

// Owner and mode, the bytes, then a flush to the disk. 0 or errno.
int FillTemporary(int fd, const std::uint8_t* data, std::size_t size, const struct stat* old,
                  const AtomicWriteOptions& options)
{
    if (const int error = CopyOwnerAndMode(fd, old))
        return error;
    if (const int error = WriteAll(fd, data, size, options.afterChunk))
        return error;
    return ::fsync(fd) == 0 ? 0 : errno;
}

// The target is a FIFO or a device: it takes the bytes as they come, and there is
// nothing to rename.
int WriteStream(const std::string& path, const std::uint8_t* data, std::size_t size,
                const AtomicWriteOptions& options)
{
    CFileDescriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0)
        return errno;
    if (const int error = WriteAll(file.Get(), data, size, options.afterChunk))
        return error;
    return file.Close();
}

// Gives the finished temporary file `temporary` the target's name. 0 or errno; on failure
// the temporary name is gone.
int RenameIntoPlace(const std::string& temporary, const std::string& target, const std::string& folder)
{
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return error;
    }
    SyncFolder(folder);
    return 0;
}

// A file with no name until it is complete leaves nothing behind whenever the process
// stops, even on SIGKILL. `unsupported` is set when the file system (or a missing /proc)
// does not allow it and nothing was changed. 0 or errno.
int ReplaceThroughUnnamed(const std::string& folder, const std::string& target, const std::uint8_t* data,
                          std::size_t size, const struct stat* old, const AtomicWriteOptions& options,
                          bool& unsupported)
{
    CFileDescriptor file(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file.Get() < 0) {
        unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        return errno;
    }
    if (const int error = FillTemporary(file.Get(), data, size, old, options))
        return error;
    // A link cannot replace a name, so the file gets a fresh hidden name first and is
    // renamed from there. The /proc form needs no privilege, unlike AT_EMPTY_PATH.
    const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
    std::mt19937_64 tokens = TemporaryTokens();
    CTemporaryRegistration registration;
    std::string temporary;
    bool linked = false;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && !linked; ++attempt) {
        temporary = TemporaryName(folder, tokens());
        registration.Arm(temporary);
        linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (!linked && errno != EEXIST) {
            unsupported = errno == ENOENT || errno == EXDEV || errno == EPERM;
            return errno;
        }
    }
    if (!linked)
        return EEXIST;
    if (const int error = file.Close()) {
        ::unlink(temporary.c_str());
        return error;
    }
    return RenameIntoPlace(temporary, target, folder);
}

// The portable way: a hidden named file beside the target, removed on failure and, while
// it exists, on SIGINT and SIGTERM. 0 or errno.
int ReplaceThroughNamed(const std::string& folder, const std::string& target, const std::uint8_t* data,
                        std::size_t size, const struct stat* old, const AtomicWriteOptions& options)
{
    std::mt19937_64 tokens = TemporaryTokens();
    CTemporaryRegistration registration;
    std::string temporary;
    int descriptor = -1;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && descriptor < 0; ++attempt) {
        temporary = TemporaryName(folder, tokens());
        registration.Arm(temporary);
        // Mode 0666 lets the umask decide, as for any new file.
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST)
            return errno;
    }
    if (descriptor < 0)
        return EEXIST;
    CFileDescriptor file(descriptor);
    int error = FillTemporary(file.Get(), data, size, old, options);
    const int closeError = file.Close();
    if (error == 0)
        error = closeError;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    return RenameIntoPlace(temporary, target, folder);
}

}  // namespace

std::string AtomicWriteResult::Reason() const
{
    return error == 0 ? std::string{} : std::error_code(error, std::generic_category()).message();
}

AtomicWriteResult WriteFileReplacing(const std::string& path, const std::uint8_t* data, std::size_t size,
                                     const AtomicWriteOptions& options)
{
    if (path.empty() || (data == nullptr && size > 0))
        return {EINVAL};
    std::string target = path;
    if (options.symlinks == SymlinkAtTarget::kFollow) {
        // A stream the caller's shell opened ("> log", ">> log", a pipe) takes the bytes
        // where it stands: a rename would cut the log off from the earlier lines.
        if (const int stream = StandardStreamAt(path); stream >= 0) {
            struct stat open {};
            if (::fstat(stream, &open) == 0 && Refused(options, open))
                return {EEXIST, true};
            return WriteToDescriptor(stream, data, size);
        }
        // What the path finally leads to decides how it is written; /dev/stdout and other
        // links the kernel resolves itself are opened by their own name.
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0) {
            if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))
                return {WriteStream(path, data, size, options)};
            if (S_ISDIR(status.st_mode))
                return {EISDIR};
            if (!S_ISREG(status.st_mode))
                return {ENOTSUP};
        }
        if (const int error = ResolveFinalPath(path, target))
            return {error};
    }
    struct stat old {};
    bool oldIsFile = false;
    if (::lstat(target.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode))
            return {EISDIR};
        oldIsFile = S_ISREG(old.st_mode);
        if (oldIsFile && Refused(options, old))
            return {EEXIST, true};
    } else if (errno != ENOENT) {
        return {errno};
    }
    const struct stat* kept = oldIsFile ? &old : nullptr;
    const std::string folder = FolderOf(target);
    if (options.unnamedTemporary) {
        bool unsupported = false;
        const int error = ReplaceThroughUnnamed(folder, target, data, size, kept, options, unsupported);
        if (!unsupported)
            return {error};
    }
    return {ReplaceThroughNamed(folder, target, data, size, kept, options)};
}

int WriteFileAtomically(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    return WriteFileReplacing(path, data, size).Written() ? 1 : 0;
}

int StandardStreamAt(const std::string& path)
{
    if (path.empty())
        return -1;
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0)
        return -1;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat open {};
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || ::fstat(fd, &open) != 0)
            continue;
        if (open.st_dev == named.st_dev && open.st_ino == named.st_ino)
            return fd;
    }
    return -1;
}

AtomicWriteResult WriteToDescriptor(int fd, const std::uint8_t* data, std::size_t size)
{
    if (fd < 0 || (data == nullptr && size > 0))
        return {EINVAL};
    return {WriteAll(fd, data, size, {})};
}
