#include "hotsync/queue_lock.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "convert/palm_database.h"
#include "hotsync/install_aide.h"
#include "hotsync/install_aide_choice.h"
#include "support/fixtures/picture_writers.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

void WriteDatabase(const fs::path& path, const std::string& title)
{
    const std::vector<std::uint8_t> bytes = BuildImageDatabase(std::vector<std::uint8_t>(60, 1), title, 0);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.flush()) << path;
}

std::unique_ptr<CInstallAide> OpenAide(const std::string& choice)
{
    int valid = 0;
    return OpenInstallAide(ParseInstallAideChoice(choice, valid));
}

// The names of the files in `folder`, hidden ones included, sorted.
std::vector<std::string> FileNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The database names queued for alice, sorted.
std::vector<std::string> QueuedNames(const CInstallAide& aide)
{
    std::vector<std::string> names;
    for (const QueuedFile& file : aide.ListQueued("alice").files)
        names.push_back(file.databaseName);
    std::sort(names.begin(), names.end());
    return names;
}

// Queues `source` for alice from a child process at once with the parent's own queueing
// of `mine`, both let go by one byte on a pipe; true when both said they queued.
bool QueueFromTwoProcesses(const std::string& choice, const fs::path& mine, const fs::path& theirs)
{
    int go[2];
    if (::pipe(go) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(go[1]);
        char byte = 0;
        const bool started = ::read(go[0], &byte, 1) == 1;
        const bool queued = started && OpenAide(choice)->Queue("alice", theirs.string()).queued;
        ::_exit(queued ? 0 : 1);
    }
    ::close(go[0]);
    const auto aide = OpenAide(choice);
    const char byte = 'g';
    const bool released = ::write(go[1], &byte, 1) == 1;
    ::close(go[1]);
    const bool queued = aide->Queue("alice", mine.string()).queued;
    int status = 0;
    const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
    return released && queued && waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Two programs queueing for one user at once: names that make one file name both stay,
// and names differing only in case leave one database, as one program after the other
// would. Repeated, since without the lock only some rounds lose a file.
TEST(QueueLock, TwoProcessesQueueingAtOnceLoseNothing)
{
    struct Case { const char* name; std::string first, second; std::vector<std::string> kept; };
    const std::vector<Case> cases = {
        {"one file name from two names", "a:b", "a?b", {"a:b", "a?b"}},
        {"names differing in case", "IMG", "img", {}},
        {"accented names differing in case", "\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", {}},
    };
    for (const char* backEnd : {"folder", "jpilot"}) {
        for (const Case& c : cases) {
            for (int round = 0; round < 20; ++round) {
                SCOPED_TRACE(std::string(backEnd) + ": " + c.name + ", round " + std::to_string(round));
                const TempDir place;
                const fs::path user = place.Root() / "hotsync/alice";
                fs::create_directories(user);
                fs::create_directories(place.Root() / "jhome/.jpilot");
                std::ofstream(place.Root() / "jhome/.jpilot/jpilot.rc") << "user alice\n";
                WriteDatabase(place.Root() / "first.pdb", c.first);
                WriteDatabase(place.Root() / "second.pdb", c.second);
                const std::string choice = std::string(backEnd) == "folder"
                                               ? "folder:" + (place.Root() / "hotsync").string()
                                               : "jpilot:" + (place.Root() / "jhome").string();
                ASSERT_TRUE(QueueFromTwoProcesses(choice, place.Root() / "first.pdb", place.Root() / "second.pdb"));
                const std::vector<std::string> queued = QueuedNames(*OpenAide(choice));
                if (!c.kept.empty()) {
                    EXPECT_EQ(queued, c.kept);
                } else {
                    // Either may come last; one of the two names is left, never both.
                    ASSERT_EQ(queued.size(), 1u);
                    EXPECT_TRUE(queued.front() == c.first || queued.front() == c.second) << queued.front();
                }
                if (std::string(backEnd) == "folder") {
                    EXPECT_EQ(FileNames(user).size(), c.kept.empty() ? 1u : 2u);
                }
            }
        }
    }
}

// A lock held by this process keeps another process's Queue waiting until it goes, while
// this process's own Queue, from this thread or another, goes on.
TEST(QueueLock, AHeldQueueKeepsOtherProcessesWaitingButNotThisOne)
{
    const TempDir place;
    const fs::path user = place.Root() / "hotsync/alice";
    fs::create_directories(user);
    WriteDatabase(place.Root() / "mine.pdb", "Mine");
    WriteDatabase(place.Root() / "other.pdb", "Other");
    WriteDatabase(place.Root() / "thread.pdb", "Thread");
    const std::string choice = "folder:" + (place.Root() / "hotsync").string();

    int go[2];
    int done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    // The child is made before the lock, so it holds none of it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte = 0;
        const bool started = ::read(go[0], &byte, 1) == 1;
        const bool queued = started && OpenAide(choice)->Queue("alice", (place.Root() / "other.pdb").string()).queued;
        const char answer = queued ? 'y' : 'n';
        ::_exit(::write(done[1], &answer, 1) == 1 ? 0 : 1);
    }
    ::close(done[1]);
    const auto aide = OpenAide(choice);
    {
        const std::unique_ptr<CQueueLock> lock = aide->LockQueue("alice");
        ASSERT_TRUE(lock->Held()) << lock->Problem();
        const char byte = 'g';
        ASSERT_EQ(::write(go[1], &byte, 1), 1);
        EXPECT_TRUE(aide->Queue("alice", (place.Root() / "mine.pdb").string()).queued);
        bool fromThread = false;
        std::thread([&] {
            fromThread = OpenAide(choice)->Queue("alice", (place.Root() / "thread.pdb").string()).queued;
        }).join();
        EXPECT_TRUE(fromThread);
        // The other process is still waiting: nothing from it yet, and its copy is not there.
        pollfd answer{done[0], POLLIN, 0};
        EXPECT_EQ(::poll(&answer, 1, 300), 0);
        EXPECT_EQ(FileNames(user), (std::vector<std::string>{"Mine.pdb", "Thread.pdb"}));
    }
    char answer = 0;
    EXPECT_EQ(::read(done[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(FileNames(user), (std::vector<std::string>{"Mine.pdb", "Other.pdb", "Thread.pdb"}));
    ::close(go[0]);
    ::close(go[1]);
    ::close(done[0]);
}

TEST(QueueLock, RefusesWhatItCannotHold)
{
    const TempDir place;
    fs::create_directories(place.Root() / "hotsync/alice");
    const auto aide = OpenAide("folder:" + (place.Root() / "hotsync").string());
    const std::unique_ptr<CQueueLock> unknown = aide->LockQueue("bob");
    EXPECT_EQ(unknown->Held(), 0);
    EXPECT_EQ(unknown->Problem(), (place.Root() / "hotsync").string() + ": no HotSync user 'bob'");
    // The user's folder went away after the aide listed it.
    fs::remove(place.Root() / "hotsync/alice");
    const std::unique_ptr<CQueueLock> gone = aide->LockQueue("alice");
    EXPECT_EQ(gone->Held(), 0);
    EXPECT_EQ(gone->Problem(), (place.Root() / "hotsync/alice").string() + ": No such file or directory");
    // An aide that keeps no queue has nothing to hold; a user it does not list is refused.
    EXPECT_EQ(OpenAide("none")->LockQueue("alice")->Held(), 0);
}
