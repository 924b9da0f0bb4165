#include "hotsync/queue_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

// A folder as the file system knows it, so two spellings of its path are one lock.
struct QueueLockFolderId {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const QueueLockFolderId&) const = default;
};

// What the process knows of one folder: whether a handle holds it now, and the turn that
// its own Queue and Withdraw calls take.
struct QueueLockFolderState {
    std::mutex taking;              // one thread at a time waits for the flock
    std::mutex turn;                // see CQueueLock::Turn
    std::weak_ptr<CQueueLock::Folder> held;
};

struct CQueueLock::Folder {
    int descriptor = -1;                 // holds the flock; closing it lets go
    std::shared_ptr<QueueLockFolderState> state;  // outlives every handle
    ~Folder()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
};

namespace {

// Every folder this process has locked; a handful in any run, so none is forgotten.
std::mutex foldersMutex;
std::map<QueueLockFolderId, std::shared_ptr<QueueLockFolderState>> folders;

std::shared_ptr<QueueLockFolderState> StateOf(const QueueLockFolderId& id)
{
    const std::lock_guard<std::mutex> guard(foldersMutex);
    std::shared_ptr<QueueLockFolderState>& state = folders[id];
    if (!state)
        state = std::make_shared<QueueLockFolderState>();
    return state;
}

std::string FolderProblem(const std::string& folder, int error)
{
    return folder + ": " + std::strerror(error);
}

}  // namespace

CQueueLock::CQueueLock(const std::string& path, std::string refusal) : problem(std::move(refusal))
{
    if (path.empty() || !problem.empty())
        return;
    auto opened = std::make_shared<Folder>();
    opened->descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status {};
    if (opened->descriptor < 0 || ::fstat(opened->descriptor, &status) != 0) {
        problem = FolderProblem(path, errno);
        return;
    }
    const std::shared_ptr<QueueLockFolderState> state = StateOf({status.st_dev, status.st_ino});
    opened->state = state;
    // A thread that finds the folder held by this process shares that hold: waiting for the
    // flock would wait for itself when the holder waits for this thread.
    const std::lock_guard<std::mutex> taking(state->taking);
    if (std::shared_ptr<Folder> held = state->held.lock()) {
        folder = std::move(held);
        return;
    }
    int locked = -1;
    do
        locked = ::flock(opened->descriptor, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        problem = FolderProblem(path, errno);
        return;
    }
    state->held = opened;
    folder = std::move(opened);
}

CQueueLock::~CQueueLock() = default;

std::unique_lock<std::mutex> CQueueLock::Turn() const
{
    if (!folder)
        return {};
    return std::unique_lock<std::mutex>(folder->state->turn);
}
