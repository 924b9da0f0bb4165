/*
 * Exercises WriteFileReplacing, WriteFileAtomically and WriteToDescriptor from the outside. Each
 * test builds regular files, symlinks, a FIFO, a device path or a small mount in a fresh TempDir,
 * writes through AtomicWriteOptions, then checks the folder's entries and the bytes that landed.
 * Most tests run once for each kTemporaryKinds entry, holding the unnamed temporary file and the
 * named fallback to the same expectations. Any leftover name containing ".quillmark-" is treated
 * as a temporary the writer left behind. Some tests skip when the folder's file system has no
 * unnamed files or when a tmpfs cannot be mounted.
 */
#include "convert/atomic_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures/picture_writers.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Deterministic bytes that are not a short repeat. i * 7 alone would cycle every 256 bytes, and
// adding i / 251 shifts the values once per 251 bytes, so bytes at different offsets rarely match.
// For example, byte 251 is (1757 + 1) mod 256 = 222.
Bytes Pattern(std::size_t count)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// Returns the folder's file names sorted, so comparisons with an expected vector do not depend on
// directory order. The tests use it to spot stray temporaries.
std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Uses stat, or lstat when followLinks is false so a link or FIFO node is described itself. A
// failure is reported as a test error, but the zero-initialised struct is still returned so the
// caller carries on.
struct stat StatusOf(const std::string& path, bool followLinks = true)
{
    struct stat status {};
    EXPECT_EQ(followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// Whether the folder's file system gives unnamed temporary files.
bool UnnamedFilesWork(const std::string& folder)
{
    // Probes with O_TMPFILE on the folder itself; success means unnamed files are available there.
    // The probe file has no name, so it is gone once closed.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Unmounts on every path out of the test, before the folder holding it goes.
struct SmallDisk {
    std::string mountPoint;
    // MNT_DETACH lets the unmount go through even while the mount is still busy, so TempDir can
    // afterwards delete the mount point.
    ~SmallDisk() { ::umount2(mountPoint.c_str(), MNT_DETACH); }
};

// Both ways a file can be written: the unnamed temporary file and the named fallback.
constexpr bool kTemporaryKinds[] = {true, false};

}  // namespace

TEST(AtomicFile, FollowsSymlinksAndReplacesWhatTheyLeadTo)
{
    const Bytes fresh = Pattern(3000);
    // makeLink builds the link inside the fresh folder and returns the path handed to the writer.
    // target is the path, relative to the folder, that must end up holding the new bytes.
    struct Case { const char* name; std::function<std::string(const TempDir&)> makeLink; std::string target; };
    const Case cases[] = {
        {"relative link", [](const TempDir& d) { fs::create_symlink("target.pdb", d.Path("link.pdb")); return d.Path("link.pdb"); }, "target.pdb"},
        {"absolute link into a subfolder", [](const TempDir& d) {
             fs::create_directory(d.Path("sub"));
             WriteBytes(d.Path("sub/real.pdb"), Bytes{1, 2});
             fs::create_symlink(d.Path("sub/real.pdb"), d.Path("link.pdb"));
             return d.Path("link.pdb"); }, "sub/real.pdb"},
        {"chain of two links", [](const TempDir& d) {
             fs::create_symlink("target.pdb", d.Path("middle.pdb"));
             fs::create_symlink("middle.pdb", d.Path("link.pdb"));
             return d.Path("link.pdb"); }, "target.pdb"},
        {"dangling link creates what it names", [](const TempDir& d) {
             // The link names a file that does not exist yet; the write is expected to create
             // made.pdb and keep the link.
             fs::create_symlink("made.pdb", d.Path("link.pdb"));
             return d.Path("link.pdb"); }, "made.pdb"},
    };
    for (const bool unnamed : kTemporaryKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (unnamed ? ", unnamed" : ", named"));
            const TempDir dir;
            // Every case starts with target.pdb holding ten 0xEE bytes, so cases that write
            // elsewhere can check it stayed untouched.
            WriteBytes(dir.Path("target.pdb"), Bytes(10, 0xEE));
            const std::string link = c.makeLink(dir);
            AtomicWriteOptions options;
            options.unnamedTemporary = unnamed;
            const AtomicWriteResult result = WriteFileReplacing(link, fresh.data(), fresh.size(), options);
            ASSERT_TRUE(result.Written()) << result.Reason();
            // The link itself must survive: the new bytes land at the end of the chain, not over
            // the link.
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(ReadBytes(dir.Path(c.target)), fresh);
            if (c.target != "target.pdb") {
                EXPECT_EQ(ReadBytes(dir.Path("target.pdb")), Bytes(10, 0xEE));
            }
            for (const std::string& name : Entries(dir.Root()))
                EXPECT_EQ(name.find(".quillmark-"), std::string::npos) << name;
        }
    }
}

// The caller's refusal is asked about the file the bytes would land in, after every link
// is followed: a protected file is left whole by any name that leads to it, while other
// files and a link's own replacement go on.
TEST(AtomicFile, RefusesToWriteIntoAFileTheCallerProtects)
{
    const Bytes fresh = Pattern(3000);
    struct Case { const char* name; std::function<std::string(const TempDir&)> makeTarget; bool refused; };
    const std::vector<Case> cases = {
        {"the file itself", [](const TempDir& d) { return d.Path("kept.pdb"); }, true},
        {"a link to it", [](const TempDir& d) {
             fs::create_symlink("kept.pdb", d.Path("link.pdb"));
             return d.Path("link.pdb"); }, true},
        {"a chain of links to it", [](const TempDir& d) {
             fs::create_symlink("kept.pdb", d.Path("middle.pdb"));
             fs::create_symlink(d.Path("middle.pdb"), d.Path("link.pdb"));
             return d.Path("link.pdb"); }, true},
        {"another file", [](const TempDir& d) { return d.Path("other.pdb"); }, false},
        {"a new file", [](const TempDir& d) { return d.Path("new.pdb"); }, false},
    };
    for (const bool unnamed : kTemporaryKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (unnamed ? ", unnamed" : ", named"));
            const TempDir dir;
            WriteBytes(dir.Path("kept.pdb"), Bytes(10, 0xEE));
            WriteBytes(dir.Path("other.pdb"), Bytes(10, 0xDD));
            struct stat kept {};
            ASSERT_EQ(::stat(dir.Path("kept.pdb").c_str(), &kept), 0);
            const std::string target = c.makeTarget(dir);
            AtomicWriteOptions options;
            options.unnamedTemporary = unnamed;
            // The callback receives the device and inode of the file the bytes would land in.
            // Matching kept.pdb's stat makes every name that resolves to it refused, whichever
            // path was passed.
            options.refuseFile = [&](std::uint64_t device, std::uint64_t inode) {
                return device == static_cast<std::uint64_t>(kept.st_dev) && inode == static_cast<std::uint64_t>(kept.st_ino);
            };
            const AtomicWriteResult result = WriteFileReplacing(target, fresh.data(), fresh.size(), options);
            // A refusal is reported through the refused flag rather than as a written result, and
            // kept.pdb keeps its ten bytes in every case.
            EXPECT_EQ(result.refused, c.refused);
            EXPECT_EQ(result.Written(), !c.refused);
            EXPECT_EQ(ReadBytes(dir.Path("kept.pdb")), Bytes(10, 0xEE));
            if (!c.refused) {
                EXPECT_EQ(ReadBytes(target), fresh);
            }
            for (const std::string& name : Entries(dir.Root()))
                EXPECT_EQ(name.find(".quillmark-"), std::string::npos) << name;
        }
    }
}

TEST(AtomicFile, RefusesALinkToAFolderAndLeavesItAlone)
{
    const TempDir dir;
    fs::create_directory(dir.Path("folder"));
    WriteBytes(dir.Path("folder/inside"), Bytes{4});
    fs::create_symlink("folder", dir.Path("link"));
    const Bytes data = Pattern(100);
    // Default options follow the link, which resolves to a folder. The expected result is EISDIR
    // with its system message, and no new entry in either folder.
    const AtomicWriteResult result = WriteFileReplacing(dir.Path("link"), data.data(), data.size());
    EXPECT_FALSE(result.Written());
    EXPECT_EQ(result.error, EISDIR);
    EXPECT_EQ(result.Reason(), "Is a directory");
    EXPECT_TRUE(fs::is_symlink(dir.Path("link")));
    EXPECT_EQ(Entries(dir.Root()), (std::vector<std::string>{"folder", "link"}));
    EXPECT_EQ(Entries(dir.Path("folder")), std::vector<std::string>{"inside"});
}

TEST(AtomicFile, ReplaceModeNeverWritesThroughALink)
{
    const TempDir dir;
    fs::create_directory(dir.Path("outside"));
    WriteBytes(dir.Path("outside/victim"), Bytes{9, 9, 9});
    fs::create_symlink(dir.Path("outside/victim"), dir.Path("planted.pdb"));
    fs::create_symlink(dir.Path("outside"), dir.Path("folder-link.pdb"));
    const Bytes data = Pattern(500);
    AtomicWriteOptions options;
    // kReplace swaps the link itself for a regular file instead of following it. So neither the
    // link to outside/victim nor the link to the outside folder lets bytes reach the outside
    // folder.
    options.symlinks = SymlinkAtTarget::kReplace;
    for (const char* name : {"planted.pdb", "folder-link.pdb"}) {
        SCOPED_TRACE(name);
        const AtomicWriteResult result = WriteFileReplacing(dir.Path(name), data.data(), data.size(), options);
        ASSERT_TRUE(result.Written()) << result.Reason();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Path(name))));
        EXPECT_EQ(ReadBytes(dir.Path(name)), data);
    }
    EXPECT_EQ(ReadBytes(dir.Path("outside/victim")), (Bytes{9, 9, 9}));
    EXPECT_EQ(Entries(dir.Path("outside")), std::vector<std::string>{"victim"});
}

TEST(AtomicFile, StreamsIntoAFifoAndACharacterDevice)
{
    const TempDir dir;
    const std::string fifo = dir.Path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // More than a pipe holds, so the write really has to wait for the reader.
    const Bytes data = Pattern(300000);
    Bytes received;
    // The reader needs its own thread: opening a FIFO for writing blocks until a reader opens it,
    // and 300000 bytes would fill the pipe. Without the reader, the write would never finish.
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        std::uint8_t chunk[4096];
        // Reads until end of file, which arrives once the writer closes its end.
        for (ssize_t got; fd >= 0 && (got = ::read(fd, chunk, sizeof chunk)) > 0;)
            received.insert(received.end(), chunk, chunk + got);
        if (fd >= 0)
            ::close(fd);
    });
    const AtomicWriteResult result = WriteFileReplacing(fifo, data.data(), data.size());
    reader.join();
    ASSERT_TRUE(result.Written()) << result.Reason();
    EXPECT_EQ(received, data);
    // lstat shows the FIFO node still in place: a special file is streamed into, not replaced by a
    // temporary.
    EXPECT_TRUE(S_ISFIFO(StatusOf(fifo, false).st_mode));
    EXPECT_EQ(Entries(dir.Root()), std::vector<std::string>{"pipe"});

    // A link to the device is followed to it too; the device stays a device.
    fs::create_symlink("/dev/null", dir.Path("null-link"));
    for (const std::string& path : {std::string{"/dev/null"}, dir.Path("null-link")}) {
        SCOPED_TRACE(path);
        const AtomicWriteResult written = WriteFileReplacing(path, data.data(), data.size());
        ASSERT_TRUE(written.Written()) << written.Reason();
        // After writing through either name, /dev/null is still a character device.
        EXPECT_TRUE(S_ISCHR(StatusOf("/dev/null", false).st_mode));
    }
    EXPECT_TRUE(fs::is_symlink(dir.Path("null-link")));
}

TEST(AtomicFile, KeepsTheReplacedFilesModeAndOwner)
{
    // Only root may give the file to another owner. Without root, the uid and gid checks compare
    // the test user with itself.
    const bool root = ::geteuid() == 0;
    for (const bool unnamed : kTemporaryKinds) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        const TempDir dir;
        const std::string path = dir.Path("private.pdb");
        WriteBytes(path, Bytes{1});
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        // As root the old file belongs to someone else, as when root converts for a user.
        if (root) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        const struct stat before = StatusOf(path);
        const Bytes data = Pattern(2000);
        AtomicWriteOptions options;
        options.unnamedTemporary = unnamed;
        ASSERT_TRUE(WriteFileReplacing(path, data.data(), data.size(), options).Written());
        const struct stat after = StatusOf(path);
        EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not rewritten in place
        // The full 07777 mask means set-id and sticky bits would count too, and the new inode must
        // carry exactly 0640.
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(ReadBytes(path), data);
    }
    // A new file gets what the umask gives, as any new file does.
    const TempDir dir;
    // umask 027 removes group write and every bit for others, so a new file can end up no wider
    // than 0640, which is what is checked below.
    const mode_t oldMask = ::umask(027);
    const Bytes data = Pattern(10);
    // WriteFileAtomically reports success as 1. The umask is restored before the assertion so that
    // a failure cannot leave 027 in force for later tests.
    const bool written = WriteFileAtomically(dir.Path("new.pdb"), data.data(), data.size()) == 1;
    ::umask(oldMask);
    ASSERT_TRUE(written);
    EXPECT_EQ(StatusOf(dir.Path("new.pdb")).st_mode & 07777, 0640u);
}

TEST(AtomicFile, OnlyTheNamedFallbackShowsATemporaryNameMidWrite)
{
    // Two full chunks plus 1000 bytes take three chunk writes, so afterChunk fires three times, as
    // asserted below.
    const Bytes data = Pattern(2 * kAtomicWriteChunkBytes + 1000);
    for (const bool unnamed : kTemporaryKinds) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        const TempDir dir;
        if (unnamed && !UnnamedFilesWork(dir.Root().string()))
            GTEST_SKIP() << "the test folder's file system has no unnamed files";
        WriteBytes(dir.Path("out.pdb"), Bytes{5});
        std::vector<std::vector<std::string>> seen;
        AtomicWriteOptions options;
        options.unnamedTemporary = unnamed;
        // Takes a snapshot of the folder after each chunk, while the temporary is still being
        // filled.
        options.afterChunk = [&] { seen.push_back(Entries(dir.Root())); };
        ASSERT_TRUE(WriteFileReplacing(dir.Path("out.pdb"), data.data(), data.size(), options).Written());
        ASSERT_EQ(seen.size(), 3u);
        for (const std::vector<std::string>& entries : seen) {
            if (unnamed) {
                EXPECT_EQ(entries, std::vector<std::string>{"out.pdb"});
            } else {
                // The named temporary sorts first because its name starts with a dot, which orders
                // before 'o'.
                ASSERT_EQ(entries.size(), 2u);
                EXPECT_EQ(entries[0].rfind(".quillmark-", 0), 0u) << entries[0];
            }
        }
        EXPECT_EQ(Entries(dir.Root()), std::vector<std::string>{"out.pdb"});
        EXPECT_EQ(ReadBytes(dir.Path("out.pdb")), data);
    }
}

TEST(AtomicFile, ASignalInMidWriteLeavesTheOldFileAndNoTemporary)
{
    struct Case { const char* name; int signalNumber; bool unnamed; };
    const Case cases[] = {
        {"SIGTERM, named temporary", SIGTERM, false},
        {"SIGINT, named temporary", SIGINT, false},
        {"SIGKILL, unnamed temporary", SIGKILL, true},
    };
    const Bytes data = Pattern(3 * kAtomicWriteChunkBytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        if (c.unnamed && !UnnamedFilesWork(dir.Root().string()))
            GTEST_SKIP() << "the test folder's file system has no unnamed files";
        const std::string path = dir.Path("out.pdb");
        WriteBytes(path, Bytes{7, 7});
        // The write runs in a forked child so that the signal kills only the child; the parent
        // then inspects the folder.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            AtomicWriteOptions options;
            options.unnamedTemporary = c.unnamed;
            // Raising the signal after the first chunk stops the write partway. SIGKILL cannot be
            // caught, so it is paired only with the unnamed temporary, which has no name to leave
            // behind.
            options.afterChunk = [&] { ::raise(c.signalNumber); };
            (void)WriteFileReplacing(path, data.data(), data.size(), options);
            ::_exit(3);  // reached only if the signal did not stop the write
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must die by the signal itself. A normal exit with status 3 means the write
        // went on past the raise.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.signalNumber);
        EXPECT_EQ(Entries(dir.Root()), std::vector<std::string>{"out.pdb"});
        EXPECT_EQ(ReadBytes(path), (Bytes{7, 7}));
    }
}

TEST(AtomicFile, AFullDiskKeepsTheOldFileAndSaysWhy)
{
    const TempDir dir;
    const std::string mountPoint = dir.Path("small");
    fs::create_directory(mountPoint);
    // A 64 KiB tmpfs cannot take a 256 KiB write, which forces ENOSPC. Mounting needs privileges,
    // so the test skips without them.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs (needs root)";
    // Declared after dir, so it is destroyed first and the unmount happens before TempDir removes
    // the folder.
    const SmallDisk unmount{mountPoint};
    const Bytes old = Pattern(5000);
    const Bytes large = Pattern(256 * 1024);
    for (const bool unnamed : kTemporaryKinds) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        const std::string path = mountPoint + "/out.pdb";
        // Rewriting old at the start of each pass resets the file after the previous pass left
        // fits in it.
        WriteBytes(path, old);
        AtomicWriteOptions options;
        options.unnamedTemporary = unnamed;
        const AtomicWriteResult result = WriteFileReplacing(path, large.data(), large.size(), options);
        EXPECT_FALSE(result.Written());
        EXPECT_EQ(result.error, ENOSPC);
        EXPECT_EQ(result.Reason(), "No space left on device");
        EXPECT_EQ(ReadBytes(path), old);
        EXPECT_EQ(Entries(mountPoint), std::vector<std::string>{"out.pdb"});
        // The space the failed write took is given back: a file that fits still goes in.
        const Bytes fits = Pattern(20000);
        EXPECT_TRUE(WriteFileReplacing(path, fits.data(), fits.size(), options).Written());
        EXPECT_EQ(ReadBytes(path), fits);
    }
}

TEST(AtomicFile, WritesToAnOpenDescriptor)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const Bytes data = Pattern(5000);
    // 5000 bytes is under the usual pipe capacity, so writing before anything reads does not
    // block.
    const AtomicWriteResult result = WriteToDescriptor(ends[1], data.data(), data.size());
    ::close(ends[1]);
    // One spare byte lets the loop show that nothing beyond the data arrived. Closing the write
    // end first gives the loop its end of file.
    Bytes received(data.size() + 1);
    std::size_t total = 0;
    for (ssize_t got; (got = ::read(ends[0], received.data() + total, received.size() - total)) > 0;)
        total += static_cast<std::size_t>(got);
    ::close(ends[0]);
    ASSERT_TRUE(result.Written()) << result.Reason();
    received.resize(total);
    EXPECT_EQ(received, data);
    // A negative descriptor is expected to be rejected with EINVAL.
    EXPECT_EQ(WriteToDescriptor(-1, data.data(), data.size()).error, EINVAL);
}
