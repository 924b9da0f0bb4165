// What the command-line tool writes, where, and what it refuses to read: outputs that
// are inputs, two inputs for one output, standard output, links, FIFOs, a full disk,
// stored titles, hostile databases and printed names.
#include <gtest/gtest.h>

#include <png.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli_support.h"
#include "support/fixtures/database_writers.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::uint8_t Scene(int x, int y)
{
    return static_cast<std::uint8_t>((x * 11 + y * 3) % 256);
}

std::string Picture(const TempDir& dir, const std::string& name, int width = 24, int height = 10)
{
    const std::string path = dir.Path(name);
    WriteBytes(path, GrayBmp(width, height, Scene));
    return path;
}

// The current folder for one scope, so relative spellings can be tried.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const fs::path& folder) : previous(fs::current_path()) { fs::current_path(folder); }
    ~ScopedWorkingFolder() { fs::current_path(previous); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    fs::path previous;
};

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A one-record image database around `record`, as the converter lays it out.
Bytes DatabaseAround(const Bytes& record)
{
    return BuildImageDatabase(record, "hostile", 0);
}

// An image record header claiming width x height, followed by `stream`.
Bytes RecordClaiming(int compression, std::uint8_t depthCode, int width, int height, const Bytes& stream)
{
    return MakeImageRecord({"hostile", static_cast<std::uint8_t>(compression), depthCode, width, height}, stream);
}

// `count` RLE repeat runs of 128 zero bytes.
Bytes ZeroRuns(std::size_t count)
{
    Bytes stream;
    for (std::size_t i = 0; i < count; ++i)
        stream.insert(stream.end(), {0xFF, 0x00});
    return stream;
}

// Runs quillmark-cli with `stdoutFd` as its standard output (a file opened by the test, or
// the write end of a pipe) and its standard error captured; answers the exit status, or -1.
int RunCliWithOutput(const std::vector<std::string>& args, int stdoutFd, std::string& err)
{
    const TempDir capture;
    const std::string errPath = capture.Path("stderr");
    std::vector<std::string> words;
    std::vector<char*> argv = CliArgv(args, words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, QM_CLI_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    const bool exited = waitpid(pid, &status, 0) == pid && WIFEXITED(status);
    const Bytes errBytes = ReadBytes(errPath);
    err.assign(errBytes.begin(), errBytes.end());
    return exited ? WEXITSTATUS(status) : -1;
}

// The same through a pipe: everything the tool wrote to standard output in `out`.
int RunCliIntoPipe(const std::vector<std::string>& args, Bytes& out, std::string& err)
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    std::thread drain([&] {
        std::uint8_t chunk[4096];
        for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;)
            out.insert(out.end(), chunk, chunk + got);
    });
    const int status = RunCliWithOutput(args, ends[1], err);
    ::close(ends[1]);
    drain.join();
    ::close(ends[0]);
    return status;
}

}  // namespace

TEST(OutputChecks, AnOutputThatIsAnInputIsRefused)
{
    const TempDir dir;
    const std::string picture = Picture(dir, "same.bmp");
    fs::create_directory(dir.Path("sub"));
    fs::create_symlink(picture, dir.Path("link.bmp"));
    fs::create_hard_link(picture, dir.Path("hard.bmp"));
    const std::string database = dir.Path("d.pdb");
    ASSERT_EQ(RunCli({"convert", "-o", database, picture}).exitCode, 0);
    const Bytes pictureBytes = ReadBytes(picture);
    const Bytes databaseBytes = ReadBytes(database);

    struct Case { const char* name; std::vector<std::string> args; std::string output; };
    const Case cases[] = {
        {"convert onto itself", {"convert", "-o", picture, picture}, picture},
        {"another spelling", {"convert", "-o", dir.Path("sub/../same.bmp"), picture}, dir.Path("sub/../same.bmp")},
        {"through a symlink", {"convert", "-o", dir.Path("link.bmp"), picture}, dir.Path("link.bmp")},
        {"a hard link", {"convert", "-o", dir.Path("hard.bmp"), picture}, dir.Path("hard.bmp")},
        {"decode onto itself", {"decode", database, "-o", database}, database},
        {"decode, another spelling", {"decode", database, "-o", dir.Path("./d.pdb")}, dir.Path("./d.pdb")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, c.output + ": The output would replace an input file\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadBytes(picture), pictureBytes);
        EXPECT_EQ(ReadBytes(database), databaseBytes);
    }
    EXPECT_EQ(Names(dir.Root()), (std::vector<std::string>{"d.pdb", "hard.bmp", "link.bmp", "same.bmp", "sub"}));
}

// Standard output open on an input, as after ">> input", is refused before anything is
// written, whether it would carry the data or only the status lines, by any name of the
// input: nothing is appended to it and no other file is made.
TEST(OutputChecks, StandardOutputOnAnInputIsRefused)
{
    const TempDir dir;
    const std::string picture = Picture(dir, "in.bmp");
    const std::string other = Picture(dir, "other.bmp");
    fs::create_hard_link(picture, dir.Path("hard.bmp"));
    const std::string database = dir.Path("d.pdb");
    ASSERT_EQ(RunCli({"convert", "-o", database, picture}).exitCode, 0);
    const std::vector<std::string> before = Names(dir.Root());
    struct Case { const char* name; std::vector<std::string> args; std::string stream; std::string input; };
    const std::vector<Case> cases = {
        {"convert -o -", {"convert", picture, "-o", "-"}, picture, picture},
        {"convert -o /dev/stdout", {"convert", picture, "-o", "/dev/stdout"}, picture, picture},
        {"convert -o /proc/self/fd/1", {"convert", picture, "-o", "/proc/self/fd/1"}, picture, picture},
        {"convert onto itself", {"convert", picture, "-o", picture}, picture, picture},
        {"status line of convert", {"convert", picture, "-o", dir.Path("new.pdb")}, picture, picture},
        {"status lines of two inputs", {"convert", other, picture}, picture, picture},
        {"a hard link of the input", {"convert", picture, "-o", "-"}, dir.Path("hard.bmp"), picture},
        {"decode -o -", {"decode", database, "-o", "-"}, database, database},
        {"decode -o /dev/stdout", {"decode", database, "-o", "/dev/stdout"}, database, database},
        {"status line of decode", {"decode", database, "-o", dir.Path("new.png")}, database, database},
        {"thumbnail to -", {"thumbnail", "-s", "8", picture, "-"}, picture, picture},
        {"status line of thumbnail", {"thumbnail", "-s", "8", picture, dir.Path("new.png")}, picture, picture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes kept = ReadBytes(c.stream);
        const int fd = ::open(c.stream.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string err;
        const int status = RunCliWithOutput(c.args, fd, err);
        ::close(fd);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(err, "standard output: The output would replace an input file (" + c.input + ")\n");
        EXPECT_EQ(ReadBytes(c.stream), kept);
        EXPECT_EQ(Names(dir.Root()), before);
    }
}

// One picture named twice would write one database twice: a usage error before anything
// is written, whether or not the database exists yet, and whatever -j is.
TEST(OutputChecks, OneInputNamedTwiceIsRefusedBeforeWriting)
{
    const TempDir dir;
    const ScopedWorkingFolder here(dir.Root());
    Picture(dir, "a.bmp");
    fs::create_directory(dir.Path("sub"));
    struct Case { const char* name; std::vector<std::string> inputs; };
    const Case cases[] = {
        {"absolute and relative", {"a.bmp", dir.Path("a.bmp")}},
        {"through a parent", {"a.bmp", "sub/../a.bmp"}},
        {"dot slash", {"a.bmp", "./a.bmp"}},
    };
    for (const bool existing : {false, true}) {
        if (existing)
            WriteBytes(dir.Path("a.pdb"), Bytes{1, 2, 3});
        for (const char* jobs : {"1", "2"}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (existing ? ", output exists" : "") + ", -j " + jobs);
                std::vector<std::string> args = {"convert", "-j", jobs};
                args.insert(args.end(), c.inputs.begin(), c.inputs.end());
                const CliResult run = RunCli(args);
                EXPECT_EQ(run.exitCode, 2);
                EXPECT_NE(run.err.find("two inputs would both write"), std::string::npos) << run.err;
                EXPECT_EQ(run.out, "");
                if (existing)
                    EXPECT_EQ(ReadBytes(dir.Path("a.pdb")), (Bytes{1, 2, 3}));
                else
                    EXPECT_FALSE(fs::exists(dir.Path("a.pdb")));
            }
        }
    }
}

// Two pictures whose databases would have one file name (as a memory card compares names,
// ignoring case) both convert: the later one's file and database are numbered, and its
// line says so, as the dialog and the page name them.
TEST(OutputChecks, TwoPicturesForOneOutputNameAreBothWritten)
{
    const TempDir dir;
    const ScopedWorkingFolder here(dir.Root());
    Picture(dir, "a.bmp");
    Picture(dir, "A.BMP");
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        fs::remove(dir.Path("a.pdb"));
        fs::remove(dir.Path("A 2.pdb"));
        const CliResult run = RunCli({"convert", "-j", jobs, "a.bmp", "A.BMP"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("a.bmp -> a.pdb"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("A.BMP -> A 2.pdb ("), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("renamed \"A 2\": \"A\" is taken; another picture writes \"A.pdb\")"),
                  std::string::npos)
            << run.out;
        EXPECT_TRUE(fs::exists(dir.Path("a.pdb")));
        EXPECT_TRUE(fs::exists(dir.Path("A 2.pdb")));
    }
}

// "-o -" writes the very bytes a file would get to standard output, and nothing else.
TEST(OutputChecks, DashWritesToStandardOutput)
{
    const TempDir dir;
    const ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
    const std::string picture = Picture(dir, "p.bmp");
    ASSERT_EQ(RunCli({"convert", "-o", dir.Path("file.pdb"), picture}).exitCode, 0);
    const CliResult convert = RunCli({"convert", "-o", "-", picture});
    ASSERT_EQ(convert.exitCode, 0) << convert.err;
    EXPECT_EQ(Bytes(convert.out.begin(), convert.out.end()), ReadBytes(dir.Path("file.pdb")));
    EXPECT_EQ(convert.err, "");

    ASSERT_EQ(RunCli({"decode", dir.Path("file.pdb"), "-o", dir.Path("file.png")}).exitCode, 0);
    const CliResult decode = RunCli({"decode", dir.Path("file.pdb"), "-o", "-"});
    ASSERT_EQ(decode.exitCode, 0) << decode.err;
    EXPECT_EQ(Bytes(decode.out.begin(), decode.out.end()), ReadBytes(dir.Path("file.png")));

    // Nothing could be queued from standard output.
    EXPECT_EQ(RunCli({"convert", "-o", "-", "--install", "Ann", picture}).exitCode, 2);
    EXPECT_EQ(Names(dir.Root()), (std::vector<std::string>{"file.pdb", "file.png", "p.bmp"}));
}

// Binary data on a terminal only garbles it: "-" there is refused in one line, as compressors
// refuse it, while the same command into a pipe or a file writes.
TEST(OutputChecks, DashRefusesATerminal)
{
    const TempDir dir;
    const std::string picture = Picture(dir, "p.bmp");
    ASSERT_EQ(RunCli({"convert", "-o", dir.Path("file.pdb"), picture}).exitCode, 0);
    struct Case { const char* name; std::vector<std::string> args; const char* what; };
    const std::vector<Case> cases = {
        {"convert", {"convert", "-o", "-", picture}, "an image database"},
        {"convert, attached value", {"convert", "--output=-", picture}, "an image database"},
        {"decode", {"decode", dir.Path("file.pdb"), "-o", "-"}, "a PNG picture"},
        {"thumbnail", {"thumbnail", "-s", "16", picture, "-"}, "a PNG picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult shown = RunCliOnTerminal(c.args);
        EXPECT_EQ(shown.exitCode, 2);
        // The terminal turns each line end into CR LF: one line, and nothing after it.
        EXPECT_EQ(shown.out, std::string("quillmark-cli: not writing ") + c.what +
                                 " to a terminal; redirect standard output or name an output file\r\n");
        const CliResult piped = RunCli(c.args);
        EXPECT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_FALSE(piped.out.empty());
    }
    // A file output is written as ever when the terminal is only where messages go.
    const CliResult toFile = RunCliOnTerminal({"convert", "-o", dir.Path("other.pdb"), picture});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.out;
    EXPECT_EQ(ReadBytes(dir.Path("other.pdb")).size(), ReadBytes(dir.Path("file.pdb")).size());
}

// Standard output by any name holds the data alone, and is written where it stands: a log
// appended to keeps its earlier lines, a file is not replaced, a pipe gets no status line.
TEST(OutputChecks, StandardOutputByAnyNameIsAStream)
{
    const TempDir dir;
    const ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
    const std::string picture = Picture(dir, "p.bmp");
    ASSERT_EQ(RunCli({"convert", "-o", dir.Path("file.pdb"), picture}).exitCode, 0);
    ASSERT_EQ(RunCli({"decode", dir.Path("file.pdb"), "-o", dir.Path("file.png")}).exitCode, 0);
    ASSERT_EQ(RunCli({"thumbnail", "-s", "8", picture, dir.Path("thumb.png")}).exitCode, 0);
    struct Command { const char* name; std::vector<std::string> before; Bytes expected; };
    const Command commands[] = {
        {"convert", {"convert", picture, "-o"}, ReadBytes(dir.Path("file.pdb"))},
        {"decode", {"decode", dir.Path("file.pdb"), "-o"}, ReadBytes(dir.Path("file.png"))},
        {"thumbnail", {"thumbnail", "-s", "8", picture}, ReadBytes(dir.Path("thumb.png"))},
    };
    const std::string log = dir.Path("log.txt");
    const std::string names[] = {"-", "/dev/stdout", "/proc/self/fd/1", log};
    for (const Command& command : commands) {
        for (const std::string& name : names) {
            SCOPED_TRACE(std::string(command.name) + " to " + name);
            std::vector<std::string> args = command.before;
            args.push_back(name);
            // As ">> log.txt": the earlier line stays, the data follow it, nothing else.
            WriteBytes(log, Bytes{'l', 'o', 'g', '\n'});
            struct stat before {};
            ASSERT_EQ(::stat(log.c_str(), &before), 0);
            const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            std::string err;
            const int status = RunCliWithOutput(args, fd, err);
            ::close(fd);
            EXPECT_EQ(status, 0) << err;
            EXPECT_EQ(err, "");
            Bytes expected = {'l', 'o', 'g', '\n'};
            expected.insert(expected.end(), command.expected.begin(), command.expected.end());
            EXPECT_EQ(ReadBytes(log), expected);
            struct stat after {};
            ASSERT_EQ(::stat(log.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "the log was replaced";
            if (name == log)
                continue;
            // Through a pipe, as "| viewer".
            Bytes piped;
            EXPECT_EQ(RunCliIntoPipe(args, piped, err), 0) << err;
            EXPECT_EQ(piped, command.expected);
        }
    }
    EXPECT_EQ(Names(dir.Root()), (std::vector<std::string>{"file.pdb", "file.png", "log.txt", "p.bmp", "thumb.png"}));
}

// A symlink at -o leads to the file replaced; a FIFO is written to as a stream.
TEST(OutputChecks, LinksAreFollowedAndFifosStreamed)
{
    const TempDir dir;
    const ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
    const std::string picture = Picture(dir, "p.bmp");
    ASSERT_EQ(RunCli({"convert", "-o", dir.Path("file.pdb"), picture}).exitCode, 0);
    const Bytes expected = ReadBytes(dir.Path("file.pdb"));

    fs::create_directory(dir.Path("kept"));
    WriteBytes(dir.Path("kept/target.pdb"), Bytes{9});
    fs::create_symlink(dir.Path("kept/target.pdb"), dir.Path("link.pdb"));
    const CliResult linked = RunCli({"convert", "-o", dir.Path("link.pdb"), picture});
    ASSERT_EQ(linked.exitCode, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(dir.Path("link.pdb")));
    EXPECT_EQ(ReadBytes(dir.Path("kept/target.pdb")), expected);

    ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0) << std::strerror(errno);
    Bytes streamed;
    std::thread reader([&] { streamed = ReadBytes(dir.Path("fifo")); });
    const CliResult fifo = RunCli({"convert", "-o", dir.Path("fifo"), picture});
    reader.join();
    EXPECT_EQ(fifo.exitCode, 0) << fifo.err;
    EXPECT_EQ(streamed, expected);
    EXPECT_TRUE(fs::is_fifo(dir.Path("fifo")));
}

// On a full disk (a small tmpfs, which needs root) the reason is said and the older
// database stays whole.
TEST(OutputChecks, FullDiskSaysWhyAndKeepsTheOlderFile)
{
    const TempDir dir;
    const fs::path mountPoint = dir.Path("small-disk");
    fs::create_directory(mountPoint);
    const ScopedTmpfs disk(mountPoint, "64k");
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();

    const std::string output = (mountPoint / "big.pdb").string();
    WriteBytes(output, Bytes(1000, 0x42));
    ASSERT_TRUE(disk.Fill());
    // 16 grays uncompressed: about 20 KB, more than the disk has left.
    const std::string picture = Picture(dir, "big.bmp", 200, 200);
    const CliResult run = RunCli({"convert", "--depth", "gray16", "--compression", "none", "-o", output, picture});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, output + ": Fail to write the output file: No space left on device\n");
    EXPECT_EQ(ReadBytes(output), Bytes(1000, 0x42));
    EXPECT_EQ(Names(mountPoint), (std::vector<std::string>{"big.pdb", "filler"}));
}

// Titles count characters and are stored as Windows-1252 in both names; info shows them
// as UTF-8 again.
TEST(OutputChecks, TitlesAreCharactersStoredAsWindows1252)
{
    const TempDir dir;
    const auto acute = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "\xC3\xA9";
        return text;
    };
    const std::string acute40 = acute(40), acute64 = acute(64), acute70 = acute(70);
    const std::string picture = Picture(dir, "p.bmp");
    struct Case { const char* name; std::vector<std::string> args; std::string stored; };
    const Case cases[] = {
        {"forty acute e", {"--title", acute40}, std::string(40, '\xE9')},
        {"no code page character", {"--title", "tick \xE2\x9C\x93"}, "tick ?"},
        {"the file name, cut to 63 characters", {}, std::string(63, '\xE9')},
    };
    const std::string longName = Picture(dir, acute70 + ".bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"convert", "-o", dir.Path("t.pdb")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(c.args.empty() ? longName : picture);
        const CliResult run = RunCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        PalmDatabase database;
        ImageRecord record;
        ASSERT_TRUE(ReadImageDatabase(dir.Path("t.pdb"), database, record));
        EXPECT_EQ(database.name, c.stored.substr(0, 31));
        EXPECT_EQ(record.name, c.stored.substr(0, 32));
    }
    const CliResult info = RunCli({"info", dir.Path("t.pdb")});
    EXPECT_EQ(info.out.rfind("name: " + acute(31) + "\n", 0), 0u) << info.out;

    const CliResult tooLong = RunCli({"convert", "--title", acute64, picture});
    EXPECT_EQ(tooLong.exitCode, 2);
    EXPECT_NE(tooLong.err.find("at most 63 characters"), std::string::npos) << tooLong.err;
}

// Characters the handheld's code page lacks are named before converting, on standard error;
// the database is written all the same and the exit status does not change.
TEST(OutputChecks, TitleCharactersStoredAsQuestionMarksAreNamed)
{
    const TempDir dir;
    const std::string picture = Picture(dir, "p.bmp");
    const std::string check = "\xE2\x9C\x93", smile = "\xF0\x9F\x98\x80", alpha = "\xCE\xB1";
    const std::string named = Picture(dir, "caf\xC3\xA9 " + alpha + ".bmp");
    struct Case { const char* name; std::vector<std::string> args; std::string input; std::string warning; };
    const std::vector<Case> cases = {
        {"one character", {"--title", "tick " + check}, picture, "\"" + check + "\""},
        {"each once, in order", {"--title", smile + " " + check + " " + smile}, picture,
         "\"" + smile + "\", \"" + check + "\""},
        {"a title from the file name", {}, named, "\"" + alpha + "\""},
        {"an invalid byte, escaped", {"--title", "caf\xE9"}, picture, "\"\\xe9\""},
        {"all stored as they are", {"--title", "Zo\xC3\xAB? \xE2\x82\xAC"}, picture, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"convert", "-o", dir.Path("t.pdb")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(c.input);
        const CliResult run = RunCli(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.input + " -> " + dir.Path("t.pdb") + StoredNote(dir.Path("t.pdb")) + "\n");
        EXPECT_EQ(run.err, c.warning.empty() ? std::string()
                                             : c.input + ": warning: the title's " + c.warning +
                                                   " cannot be stored on the handheld and become \"?\"\n");
        EXPECT_TRUE(fs::exists(dir.Path("t.pdb")));
        fs::remove(dir.Path("t.pdb"));
    }
    // A failure keeps its own status with the warning before it.
    const CliResult failed = RunCli({"convert", "--title", check, dir.Path("missing.bmp")});
    EXPECT_EQ(failed.exitCode, 1);
}

// Small hostile files are refused from their headers and sizes, at once and unread.
TEST(OutputChecks, HostileDatabasesAreRefusedFromTheirHeaders)
{
    const TempDir dir;
    // 512 KB of RLE runs claiming a 1-bit 16384 x 16384 picture: 32 MiB of pixels.
    WriteBytes(dir.Path("claims.pdb"), DatabaseAround(RecordClaiming(1, 0xFF, 16384, 16384, ZeroRuns(256 * 1024))));
    WriteBytes(dir.Path("huge.pdb"), {});
    fs::resize_file(dir.Path("huge.pdb"), std::uintmax_t{2} << 30);
    struct Case { const char* name; std::string input; const char* reason; bool printsContainer; };
    const Case cases[] = {
        {"more pixels than the cap", dir.Path("claims.pdb"), "Damaged image record", true},
        {"a 2 GB file", dir.Path("huge.pdb"), "Not an image database: the file is too large", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult info = RunCli({"info", c.input});
        EXPECT_EQ(info.exitCode, 1);
        EXPECT_EQ(info.err, c.input + ": " + c.reason + "\n");
        EXPECT_EQ(info.out.rfind("name: hostile\n", 0) == 0, c.printsContainer) << info.out;
        const CliResult decode = RunCli({"decode", c.input, "-o", dir.Path("o.png")});
        EXPECT_EQ(decode.exitCode, 1);
        EXPECT_EQ(decode.err, c.input + ": " + c.reason + "\n");
        EXPECT_FALSE(fs::exists(dir.Path("o.png")));
    }
}

// info prints headers and expands nothing: a record whose stream is broken past its header
// is shown by info and refused by decode.
TEST(OutputChecks, InfoExpandsNoPixels)
{
    const TempDir dir;
    // One valid run, then a control byte no encoder writes.
    WriteBytes(dir.Path("broken.pdb"), DatabaseAround(RecordClaiming(1, 0x00, 8, 2, Bytes{0x83, 0x11, 0x80})));
    const CliResult info = RunCli({"info", dir.Path("broken.pdb")});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("image width: 8\nimage height: 2\n"), std::string::npos) << info.out;
    const CliResult decode = RunCli({"decode", dir.Path("broken.pdb"), "-o", dir.Path("o.png")});
    EXPECT_EQ(decode.exitCode, 1);
    EXPECT_EQ(decode.err, dir.Path("broken.pdb") + ": Damaged image record\n");
}

// A machine out of memory is one more failure: said plainly, exit status 1. The address
// space is capped below what a record at the pixel cap needs for its own pixels (16 MiB),
// since decode renders the picture a row at a time beside them.
TEST(OutputChecks, AllocationFailureIsReported)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer reserves more address space than the cap allows";
    const TempDir dir;
    // 16 MiB of 1-bit pixels (the cap) from 256 KB of runs: 128 Mi gray pixels to render.
    const std::string input = dir.Path("cap.pdb");
    WriteBytes(input, DatabaseAround(RecordClaiming(1, 0xFF, 16384, 8192, ZeroRuns(128 * 1024))));
    const std::string command = "ulimit -v 16384; exec '" + std::string(QM_CLI_PATH) + "' decode '" + input +
                                "' -o '" + dir.Path("o.png") + "' > '" + dir.Path("out") + "' 2> '" +
                                dir.Path("err") + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const Bytes err = ReadBytes(dir.Path("err"));
    EXPECT_EQ(std::string(err.begin(), err.end()), "quillmark-cli: Not enough memory\n");
    EXPECT_FALSE(fs::exists(dir.Path("o.png")));
}

// Whatever reads an image database refuses a file larger than any database before reading
// it, and anything that is not a regular file without opening it for reading: a FIFO
// with no writer would otherwise hold the tool forever, and /dev/zero never ends.
TEST(OutputChecks, FilesNoDatabaseCouldBeAreRefusedUnread)
{
    const TempDir dir;
    const std::string picture = Picture(dir, "p.bmp");
    ASSERT_EQ(RunCli({"convert", "-o", dir.Path("big.pdb"), picture}).exitCode, 0);
    // A sound database whose record runs on to 2 GB (a sparse file).
    fs::resize_file(dir.Path("big.pdb"), std::uintmax_t{2} << 30);
    ASSERT_EQ(::mkfifo(dir.Path("fifo.pdb").c_str(), 0600), 0) << std::strerror(errno);
    fs::create_directory(dir.Path("folder.pdb"));
    // Named as a database, since the thumbnailer, like the conversion, refuses any other name.
    fs::create_symlink("/dev/zero", dir.Path("zero.pdb"));
    const std::string notRegular = "Fail to open the input file: not a regular file (a FIFO, a device or a folder)";
    struct Case { const char* name; std::string input; std::string reason; };
    const Case cases[] = {
        {"a 2 GB database", dir.Path("big.pdb"), "Not an image database: the file is too large"},
        {"a FIFO", dir.Path("fifo.pdb"), notRegular},
        {"a folder", dir.Path("folder.pdb"), notRegular},
        {"a device that never ends", dir.Path("zero.pdb"), notRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::vector<std::string>& args : {std::vector<std::string>{"info", c.input},
                                                     {"decode", c.input, "-o", dir.Path("o.png")},
                                                     {"thumbnail", "-s", "128", c.input, dir.Path("o.png")}}) {
            SCOPED_TRACE(args[0]);
            const CliResult run = RunCli(args);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, c.input + ": " + c.reason + "\n");
        }
        const CliResult convert = RunCli({"convert", c.input, "-o", dir.Path("o.pdb")});
        // A folder given to convert stands for the pictures in it: here, none.
        const bool folder = fs::is_directory(c.input);
        EXPECT_EQ(convert.exitCode, folder ? 2 : 1);
        EXPECT_EQ(convert.err.rfind(folder ? "quillmark-cli: no input picture given" : c.input + ": Fail to open the input file", 0), 0u)
            << convert.err;
        EXPECT_FALSE(fs::exists(dir.Path("o.png")));
        EXPECT_FALSE(fs::exists(dir.Path("o.pdb")));
    }
    const CliResult fifo = RunCli({"convert", dir.Path("fifo.pdb"), "-o", dir.Path("o.pdb")});
    EXPECT_EQ(fifo.err, dir.Path("fifo.pdb") + ": " + notRegular + "\n");
}

// A small database that claims a huge picture (262 KB of runs for 65520 x 2048 at 1 bit,
// 128 Mi pixels) is thumbnailed from samples of its record: within 64 MiB of address space,
// where its pixels expanded to gray levels would take 128 MiB.
TEST(OutputChecks, ThumbnailOfAHugeRecordCostsItsOwnSize)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer reserves more address space than the cap allows";
    const TempDir dir;
    // The top 1024 rows black (runs of 0xFF), the bottom 1024 white.
    Bytes stream;
    for (int run = 0; run < 131040; ++run)
        stream.insert(stream.end(), {0xFF, static_cast<std::uint8_t>(run < 65520 ? 0xFF : 0x00)});
    const std::string input = dir.Path("thin.pdb");
    WriteBytes(input, DatabaseAround(RecordClaiming(1, 0xFF, 65520, 2048, stream)));
    const std::string output = dir.Path("thumb.png");
    const std::string command = "ulimit -v 65536; exec '" + std::string(QM_CLI_PATH) + "' thumbnail -s 128 '" +
                                input + "' '" + output + "' > '" + dir.Path("out") + "' 2> '" + dir.Path("err") + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const Bytes err = ReadBytes(dir.Path("err"));
    ASSERT_EQ(WEXITSTATUS(status), 0) << std::string(err.begin(), err.end());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, output.c_str()));
    image.format = PNG_FORMAT_GRAY;
    EXPECT_EQ(image.width, 128u);
    EXPECT_EQ(image.height, 4u);
    Bytes gray(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, gray.data(), 0, nullptr));
    for (int x = 0; x < 128; x += 9) {
        SCOPED_TRACE(x);
        EXPECT_LT(gray[static_cast<std::size_t>(x)], 30);
        EXPECT_GT(gray[static_cast<std::size_t>(3 * 128 + x)], 225);
    }
}

// Paths are printed escaped, in failures and in the line of each file written.
TEST(OutputChecks, PrintedPathsAreEscaped)
{
    const TempDir dir;
    const CliResult missing = RunCli({"convert", dir.Path("no\nsuch.bmp")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, dir.Path("no\\nsuch.bmp") + ": Fail to open the input file: No such file or directory\n");

    const std::string picture = Picture(dir, "esc\x1b[2J.bmp");
    const CliResult written = RunCli({"convert", picture});
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(written.out, dir.Path("esc\\x1b[2J.bmp") + " -> " + dir.Path("esc\\x1b[2J.pdb") +
                               StoredNote(dir.Path("esc\x1b[2J.pdb")) + "\n");
}

// No argument reaches the terminal raw: whichever message shows it (a usage error, a
// failure line, a refusal), its control characters are written as escapes, so it can
// neither clear the screen, ring the bell, nor forge a line of its own.
TEST(OutputChecks, ArgumentsAreShownEscaped)
{
    const TempDir dir;
    const std::string picture = Picture(dir, "p.bmp");
    const std::string hostile = "\x1b[2J\a\nquillmark-cli: forged";
    const std::string shown = "\\x1b[2J\\x07\\nquillmark-cli: forged";
    const std::string hostilePath = dir.Path(hostile + ".bmp");
    const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", "none");
    struct Case { const char* name; std::vector<std::string> args; int exitCode; };
    const std::vector<Case> cases = {
        {"unknown option", {"convert", picture, "--x" + hostile}, 2},
        {"unknown short option", {"convert", picture, "-" + hostile}, 2},
        {"invalid --depth", {"convert", "--depth", hostile, picture}, 2},
        {"invalid --dither", {"convert", "--dither=" + hostile, picture}, 2},
        {"invalid --compression", {"convert", "--compression", hostile, picture}, 2},
        {"invalid --gamma", {"convert", "--gamma", hostile, picture}, 2},
        {"invalid --fit", {"convert", "--fit", hostile, picture}, 2},
        {"invalid --jobs", {"convert", "-j", hostile, picture}, 2},
        {"too long --title", {"convert", "--title", hostile + std::string(64, 'x'), picture}, 2},
        {"unknown command", {hostile}, 2},
        {"unknown user", {"convert", "--install", hostile, picture}, 2},
        {"invalid --size", {"thumbnail", "--size", hostile, picture, dir.Path("t.png")}, 2},
        {"argument to users", {"users", hostile}, 2},
        {"argument to queue", {"queue", hostile}, 2},
        {"unknown user of queue", {"queue", "--user", hostile}, 2},
        {"decode option", {"decode", "--" + hostile}, 2},
        {"info option", {"info", "--" + hostile}, 2},
        {"thumbnail onto its input", {"thumbnail", "-s", "8", hostilePath, hostilePath}, 2},
        {"missing input", {"convert", hostilePath}, 1},
        {"missing database", {"decode", hostilePath, "-o", dir.Path("t.png")}, 1},
        {"missing thumbnail input", {"thumbnail", "-s", "8", hostilePath, dir.Path("t.png")}, 1},
        {"output not writable", {"convert", picture, "-o", dir.Path("none") + "/" + hostile}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(shown), std::string::npos) << run.err;
        // Line ends only where the tool ends its own lines: the argument's forged line
        // never starts one.
        EXPECT_EQ(run.err.find("\nquillmark-cli: forged"), std::string::npos) << run.err;
        const bool raw = std::any_of(run.err.begin(), run.err.end(), [](char byte) {
            const auto code = static_cast<unsigned char>(byte);
            return (code < 0x20 && code != '\n') || code == 0x7F;
        });
        EXPECT_FALSE(raw) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

namespace {

// Runs quillmark-cli with `args`, standard output to /dev/null and each of `descriptors`
// opened on its file for reading (-1 in place of a path closes that descriptor), and
// answers its exit status; -1 when it did not exit normally.
int RunCliWithDescriptors(const std::vector<std::string>& args, const std::vector<std::pair<int, std::string>>& descriptors)
{
    std::vector<std::string> words;
    std::vector<char*> argv = CliArgv(args, words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (const auto& [fd, path] : descriptors) {
        if (path.empty())
            posix_spawn_file_actions_addclose(&actions, fd);
        else
            posix_spawn_file_actions_addopen(&actions, fd, path.c_str(), O_RDONLY, 0);
    }
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, QM_CLI_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// A name that leads to an input through a descriptor the shell opened on it (3<in.png,
// then /proc/self/fd/3 or /dev/fd/3), or through standard error after 2>&- (the input,
// opened first, takes descriptor 2): every command refuses to write there, and the input
// stays as it was.
TEST(OutputChecks, AnOutputLeadingToAnInputThroughADescriptorIsRefused)
{
    const TempDir dir;
    const std::string picture = Picture(dir, "in.bmp");
    const std::string database = dir.Path("in.pdb");
    ASSERT_EQ(RunCli({"convert", "-o", database, picture}).exitCode, 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;  // INPUT stands for the input
        std::string input;
        std::vector<std::pair<int, std::string>> descriptors;
    };
    const std::vector<Case> cases = {
        {"thumbnail to /proc/self/fd/3", {"thumbnail", "-s", "16", "INPUT", "/proc/self/fd/3"}, picture, {{3, picture}}},
        {"thumbnail to /dev/fd/3", {"thumbnail", "-s", "16", "INPUT", "/dev/fd/3"}, picture, {{3, picture}}},
        {"thumbnail to /dev/stderr, closed", {"thumbnail", "-s", "16", "INPUT", "/dev/stderr"}, picture, {{2, ""}}},
        {"thumbnail of a database to /dev/stderr, closed", {"thumbnail", "-s", "16", "INPUT", "/dev/stderr"}, database,
         {{2, ""}}},
        {"convert to /proc/self/fd/3", {"convert", "INPUT", "-o", "/proc/self/fd/3"}, picture, {{3, picture}}},
        {"convert to /dev/stderr, closed", {"convert", "INPUT", "-o", "/dev/stderr"}, picture, {{2, ""}}},
        {"decode to /dev/fd/3", {"decode", "INPUT", "-o", "/dev/fd/3"}, database, {{3, database}}},
        {"decode to /dev/stderr, closed", {"decode", "INPUT", "-o", "/dev/stderr"}, database, {{2, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes kept = ReadBytes(c.input);
        std::vector<std::string> args = c.args;
        std::replace(args.begin(), args.end(), std::string("INPUT"), c.input);
        const int status = RunCliWithDescriptors(args, c.descriptors);
        EXPECT_NE(status, 0);
        EXPECT_NE(status, -1);
        EXPECT_EQ(ReadBytes(c.input), kept);
    }
    // Said in the words of every other output over an input.
    const CliResult said = RunCli({"thumbnail", "-s", "16", picture, dir.Path("./in.bmp")});
    EXPECT_EQ(said.exitCode, 2);
    EXPECT_EQ(said.err, dir.Path("./in.bmp") + ": The output would replace an input file\n");
    EXPECT_EQ(Names(dir.Root()), (std::vector<std::string>{"in.bmp", "in.pdb"}));
}

// A link to the input planted at the output while a conversion runs is replaced or refused,
// never written through: the input stays as it was, in every run, whenever the link comes.
TEST(OutputChecks, ALinkPlantedAtTheOutputDuringARunNeverReachesTheInput)
{
    const TempDir dir;
    const std::string picture = Picture(dir, "in.bmp", 200, 150);
    const Bytes kept = ReadBytes(picture);
    const std::string output = dir.Path("out.pdb");
    std::vector<std::string> words;
    std::vector<char*> argv = CliArgv({"convert", picture, "-o", output}, words);
    for (int run = 0; run < 200; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::error_code error;
        fs::remove(output, error);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, QM_CLI_PATH, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The link comes at a different moment of each run, spread over its few milliseconds.
        std::this_thread::sleep_for(std::chrono::microseconds(run * 25));
        fs::remove(output, error);
        fs::create_symlink(picture, output, error);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_EQ(ReadBytes(picture), kept);
    }
}

// A database whose image record is damaged is named so by every command that reads it,
// in the same words.
TEST(OutputChecks, EveryCommandNamesADamagedRecordAlike)
{
    const TempDir dir;
    const std::string picture = Picture(dir, "p.bmp", 64, 40);
    const std::string good = dir.Path("good.pdb");
    ASSERT_EQ(RunCli({"convert", "--compression", "none", "-o", good, picture}).exitCode, 0);
    const Bytes bytes = ReadBytes(good);
    ASSERT_GT(bytes.size(), 200u);
    constexpr std::size_t kRecord = 88;  // the one record, after the header, its entry and the gap
    struct Case { const char* name; Bytes database; };
    const std::vector<Case> cases = {
        {"pixels cut short", Bytes(bytes.begin(), bytes.begin() + 200)},
        {"record header cut short", Bytes(bytes.begin(), bytes.begin() + kRecord + 40)},
        {"a width of no whole row", [&] {
             Bytes odd = bytes;
             odd[kRecord + 54] = 0;
             odd[kRecord + 55] = 3;
             return odd;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string database = dir.Path("damaged.pdb");
        WriteBytes(database, c.database);
        const std::vector<std::vector<std::string>> commands = {
            {"convert", database, "-o", dir.Path("out.pdb")},
            {"convert", "--fit", "160x160", database, "-o", dir.Path("out.pdb")},
            {"thumbnail", "-s", "16", database, dir.Path("out.png")},
            {"decode", database, "-o", dir.Path("out.png")},
            {"info", database},
        };
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE(command.front());
            const CliResult run = RunCli(command);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err.substr(run.err.rfind(database)), database + ": Damaged image record\n") << run.err;
        }
        EXPECT_FALSE(fs::exists(dir.Path("out.pdb")));
        EXPECT_FALSE(fs::exists(dir.Path("out.png")));
    }
}
