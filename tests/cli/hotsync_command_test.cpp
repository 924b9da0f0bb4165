#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"
#include "convert/text_encoding.h"
#include "support/fixtures/image_writers.h"

namespace {

namespace fs = std::filesystem;

// Every file below `root`, relative to it and sorted.
std::vector<std::string> FilesBelow(const fs::path& root)
{
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), root).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A HotSync folder below `dir` whose subfolders are the users Ann, bob and Carl.
std::string MakeHotSync(const TempDir& dir)
{
    const fs::path root = dir.Root() / "hotsync";
    for (const char* user : {"Carl", "bob", "Ann"})
        fs::create_directories(root / user);
    return root.string();
}

// The notes of a success line for `output` queued for `user`.
std::string Notes(const std::string& output, const std::string& user)
{
    const std::string stored = StoredNote(output);
    return stored.empty() ? " (queued for " + user + ")" : stored.substr(0, stored.size() - 1) + "; queued for " + user + ")";
}

std::uint8_t Ramp(int x, int y)
{
    return static_cast<std::uint8_t>(x * 8 + y);
}

}  // namespace

TEST(HotSyncCommands, HelpListsUsersAndInstall)
{
    const CliResult overview = RunCli({"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    EXPECT_NE(overview.out.find("\n  users "), std::string::npos) << overview.out;
    EXPECT_NE(overview.out.find("\n  queue [--user USER] "), std::string::npos) << overview.out;
    const CliResult queue = RunCli({"queue", "--help"});
    EXPECT_EQ(queue.exitCode, 0);
    EXPECT_NE(queue.out.find("--remove NAME... --user USER"), std::string::npos) << queue.out;
    const CliResult convert = RunCli({"convert", "--help"});
    EXPECT_EQ(convert.exitCode, 0);
    EXPECT_NE(convert.out.find("--install USER"), std::string::npos) << convert.out;
}

TEST(HotSyncCommands, WithNoAideThereIsNobodyToInstallFor)
{
    const TempDir dir;
    const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", "none");
    WriteBytes(dir.Path("a.bmp"), GrayBmp(8, 4, Ramp));
    const CliResult users = RunCli({"users"});
    EXPECT_EQ(users.exitCode, 0) << users.err;
    EXPECT_EQ(users.out, "");
    const CliResult install = RunCli({"convert", "--install", "Ann", dir.Path("a.bmp")});
    EXPECT_EQ(install.exitCode, 2);
    EXPECT_NE(install.err.find("no HotSync user 'Ann'"), std::string::npos) << install.err;
    EXPECT_FALSE(fs::exists(dir.Path("a.pdb")));
}

// Without the environment variable the dialog's settings file chooses the aide, read where
// the dialog's settings store keeps it.
TEST(HotSyncCommands, TheDialogsSettingsChooseTheAide)
{
    const TempDir dir;
    const fs::path hotSync = dir.Root() / "Hot Sync \"Zoë\"";
    for (const char* user : {"Carl", "Ann"})
        fs::create_directories(hotSync / user);
    fs::create_directories(dir.Root() / "config/Fernhollow");
    const std::string conf = "[General]\nGamma=1.200000\n\n[InstallAide]\nBackend=folder\nRoot=" +
                             (dir.Root() / "Hot Sync \\\"Zoë\\\"").string() + "\n";
    WriteBytes(dir.Path("config/Fernhollow/Quillmark.conf"), std::vector<std::uint8_t>(conf.begin(), conf.end()));
    const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", nullptr);
    const ScopedEnv config("XDG_CONFIG_HOME", dir.Path("config").c_str());
    const CliResult users = RunCli({"users"});
    EXPECT_EQ(users.exitCode, 0) << users.err;
    EXPECT_EQ(users.out, "Ann\nCarl\n");
}

// A settings file that is a FIFO (or a device, or a folder) is never opened for reading:
// `users` goes on as without one instead of waiting for a writer.
TEST(HotSyncCommands, ASettingsFileThatIsNoFileIsNotWaitedFor)
{
    const TempDir dir;
    const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", nullptr);
    const ScopedEnv config("XDG_CONFIG_HOME", dir.Path("config").c_str());
    const ScopedEnv data("XDG_DATA_HOME", dir.Path("data").c_str());
    fs::create_directories(dir.Root() / "config/Fernhollow");
    const std::string conf = dir.Path("config/Fernhollow/Quillmark.conf");
    const CliResult missing = RunCli({"users"});
    ASSERT_EQ(missing.exitCode, 0) << missing.err;
    for (const char* kind : {"FIFO", "folder"}) {
        SCOPED_TRACE(kind);
        fs::remove_all(conf);
        if (std::string(kind) == "FIFO")
            ASSERT_EQ(::mkfifo(conf.c_str(), 0600), 0);
        else
            fs::create_directory(conf);
        const CliResult users = RunCli({"users"});
        EXPECT_EQ(users.exitCode, missing.exitCode) << users.err;
        EXPECT_EQ(users.out, missing.out);
    }
}

TEST(HotSyncCommands, UsersListsTheAidesUsersInItsOrder)
{
    const TempDir dir;
    const std::string hotSync = MakeHotSync(dir);
    fs::create_directories(dir.Root() / "empty");
    fs::create_directories(dir.Root() / "home/.jpilot");
    WriteBytes(dir.Path("home/.jpilot/jpilot.rc"), {'u', 's', 'e', 'r', ' ', 'Z', 'e', 'd', '\n'});
    struct Case { std::string aide; std::string out; };
    const std::vector<Case> cases = {
        {"folder:" + hotSync, "Ann\nbob\nCarl\n"},
        {"folder:" + dir.Path("empty"), ""},
        {"jpilot:" + dir.Path("home"), "Zed\n"},
        {"none", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aide);
        const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", c.aide.c_str());
        const CliResult run = RunCli({"users"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
    EXPECT_EQ(RunCli({"users", "extra"}).exitCode, 2);
}

TEST(HotSyncCommands, InstallQueuesEveryWrittenFile)
{
    const TempDir dir;
    const fs::path hotSync = MakeHotSync(dir);
    const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", ("folder:" + hotSync.string()).c_str());
    WriteBytes(dir.Path("a.bmp"), GrayBmp(8, 4, Ramp));
    WriteBytes(dir.Path("b.bmp"), GrayBmp(6, 5, Ramp));
    WriteBytes(dir.Path("c.tif"), GrayBmp(6, 5, Ramp));

    // Without --install nothing is queued.
    ASSERT_EQ(RunCli({"convert", dir.Path("a.bmp")}).exitCode, 0);
    EXPECT_EQ(FilesBelow(hotSync), std::vector<std::string>{});

    const CliResult run =
        RunCli({"convert", "--install", "bob", "-j", "2", dir.Path("a.bmp"), dir.Path("c.tif"), dir.Path("b.bmp")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, dir.Path("c.tif") + ": Fail to open the input file: unknown extension, not a picture this program reads\n");
    EXPECT_EQ(FilesBelow(hotSync), (std::vector<std::string>{"bob/a.pdb", "bob/b.pdb"}));
    for (const char* name : {"a.pdb", "b.pdb"})
        EXPECT_EQ(ReadBytes((hotSync / "bob" / name).string()), ReadBytes(dir.Path(name))) << name;
}

TEST(HotSyncCommands, InstallFailuresAreReported)
{
    const TempDir dir;
    const fs::path hotSync = MakeHotSync(dir);
    const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", ("folder:" + hotSync.string()).c_str());
    WriteBytes(dir.Path("a.bmp"), GrayBmp(8, 4, Ramp));
    WriteBytes(dir.Path("b.bmp"), GrayBmp(6, 5, Ramp));

    // A user the aide does not know: refused before anything is written.
    const CliResult unknown = RunCli({"convert", "--install", "Zoe", dir.Path("a.bmp")});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("no HotSync user 'Zoe'"), std::string::npos) << unknown.err;
    EXPECT_FALSE(fs::exists(dir.Path("a.pdb")));
    EXPECT_EQ(RunCli({"convert", "--install=", dir.Path("a.bmp")}).exitCode, 2);

    // A folder in the way of the copy: the database is written, the queueing fails, and the
    // other input is still queued.
    fs::create_directories(hotSync / "Ann" / "a.pdb");
    const CliResult blocked = RunCli({"convert", "--install", "Ann", dir.Path("a.bmp"), dir.Path("b.bmp")});
    EXPECT_EQ(blocked.exitCode, 1);
    // Only the line of the file queued names the user.
    EXPECT_EQ(blocked.out, dir.Path("a.bmp") + " -> " + dir.Path("a.pdb") + StoredNote(dir.Path("a.pdb")) + "\n" +
                               dir.Path("b.bmp") + " -> " + dir.Path("b.pdb") + Notes(dir.Path("b.pdb"), "Ann") +
                               "\n");
    // The failure says what was done, what was not, where and why; the exit status is 1.
    EXPECT_EQ(blocked.err, dir.Path("a.pdb") + ": converted, but not queued for Ann: " + (hotSync / "Ann/a.pdb").string() +
                               ": Is a directory\n");
    EXPECT_TRUE(fs::exists(dir.Path("a.pdb")));
    EXPECT_EQ(FilesBelow(hotSync), std::vector<std::string>{"Ann/b.pdb"});
}

// The success line names the user each database was queued for, escaped as every name the
// tool prints; a record stored uncompressed shares the parentheses.
TEST(HotSyncCommands, SuccessLineNamesTheUserQueuedFor)
{
    const TempDir dir;
    const fs::path hotSync = dir.Root() / "hotsync";
    for (const char* user : {"Zo\u00eb M\u00fcller", "two\nlines"})
        fs::create_directories(hotSync / user);
    const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", ("folder:" + hotSync.string()).c_str());
    WriteBytes(dir.Path("a.bmp"), GrayBmp(48, 8, [](int, int) { return std::uint8_t{200}; }));
    WriteBytes(dir.Path("noise.bmp"), GrayBmp(64, 40, [](int x, int y) {
                   std::uint32_t state = static_cast<std::uint32_t>(y * 4096 + x) + 0x9E3779B9u;
                   state = (state ^ (state >> 16)) * 0x45D9F3Bu;
                   state = (state ^ (state >> 16)) * 0x45D9F3Bu;
                   return static_cast<std::uint8_t>(state ^ (state >> 16));
               }));
    struct Case {
        std::string user;
        std::string input;
        std::vector<std::string> options;
        std::string note;
    };
    const std::vector<Case> cases = {
        {"Zo\u00eb M\u00fcller", "a", {}, " (queued for Zo\u00eb M\u00fcller)"},
        {"two\nlines", "a", {}, " (queued for two\\nlines)"},
        {"Zo\u00eb M\u00fcller", "noise", {"--depth", "gray16", "--dither", "none"},
         " (stored uncompressed: smaller; queued for Zo\u00eb M\u00fcller)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        std::vector<std::string> args = {"convert", "--install", c.user};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir.Path(c.input + ".bmp"));
        const CliResult run = RunCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, dir.Path(c.input + ".bmp") + " -> " + dir.Path(c.input + ".pdb") + c.note + "\n");
        EXPECT_TRUE(fs::exists(hotSync / c.user / (c.input + ".pdb")));
    }
}

TEST(HotSyncCommands, UsersAreListedEscapedOnePerLine)
{
    const TempDir dir;
    fs::create_directories(dir.Root() / "hotsync" / "two\nlines");
    fs::create_directories(dir.Root() / "home/.jpilot");
    const std::string rc = "user Ann\x1b[2J\n";
    WriteBytes(dir.Path("home/.jpilot/jpilot.rc"), std::vector<std::uint8_t>(rc.begin(), rc.end()));
    struct Case { std::string aide; std::string out; };
    const std::vector<Case> cases = {
        {"folder:" + dir.Path("hotsync"), "two\\nlines\n"},
        {"jpilot:" + dir.Path("home"), "Ann\\x1b[2J\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aide);
        const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", c.aide.c_str());
        const CliResult run = RunCli({"users"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
}

// A mistyped aide is an error, not an empty list: a value that names no aide is a usage
// error that names the accepted values, a folder given by name that is missing a failure.
TEST(HotSyncCommands, MistypedAideSettingsAreErrors)
{
    const TempDir dir;
    const std::string accepted = "(accepted: none, folder, folder:ROOT, jpilot, jpilot:HOME)";
    const std::string missing = dir.Path("nonexistent");
    const auto settings = [&](const std::string& name, const std::string& body) {
        fs::create_directories(dir.Root() / name / "Fernhollow");
        WriteBytes(dir.Path(name + "/Fernhollow/Quillmark.conf"), std::vector<std::uint8_t>(body.begin(), body.end()));
        return dir.Path(name);
    };
    const std::string bogusBackend = settings("bogus", "[InstallAide]\nBackend=foldr\n");
    const std::string missingRoot = settings("root", "[InstallAide]\nBackend=folder\nRoot=" + missing + "\n");
    const std::string fine = settings("fine", "");
    struct Case { const char* name; std::string aide; std::string config; int exitCode; std::string err; };  // aide "" unsets
    const std::vector<Case> cases = {
        {"unknown name", "bogus", fine, 2, "QUILLMARK_INSTALL_AIDE: unknown install aide 'bogus' " + accepted},
        {"none with a folder", "none:/tmp", fine, 2, "QUILLMARK_INSTALL_AIDE: unknown install aide 'none:/tmp' " + accepted},
        {"unknown Backend setting", "", bogusBackend, 2, "InstallAide/Backend: unknown install aide 'foldr' " + accepted},
        {"missing folder", "folder:" + missing, fine, 1,
         "QUILLMARK_INSTALL_AIDE: The HotSync folder " + missing + " is not there (is the memory card mounted?)"},
        {"missing J-Pilot home", "jpilot:" + missing, fine, 1,
         "QUILLMARK_INSTALL_AIDE: no such folder " + missing + "/.jpilot"},
        {"missing Root setting", "", missingRoot, 1,
         "InstallAide/Root: The HotSync folder " + missing + " is not there (is the memory card mounted?)"},
    };
    WriteBytes(dir.Path("a.bmp"), GrayBmp(8, 4, Ramp));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", c.aide.empty() ? nullptr : c.aide.c_str());
        const ScopedEnv config("XDG_CONFIG_HOME", c.config.c_str());
        const CliResult users = RunCli({"users"});
        EXPECT_EQ(users.exitCode, c.exitCode);
        EXPECT_EQ(users.out, "");
        EXPECT_EQ(users.err, "quillmark-cli: " + c.err + "\n");
        const CliResult install = RunCli({"convert", "--install", "Ann", dir.Path("a.bmp")});
        EXPECT_EQ(install.exitCode, c.exitCode);
        EXPECT_EQ(install.err, users.err);
        EXPECT_FALSE(fs::exists(dir.Path("a.pdb")));
        const CliResult queue = RunCli({"queue"});
        EXPECT_EQ(queue.exitCode, c.exitCode);
        EXPECT_EQ(queue.err, users.err);
    }
}

// With nobody to list, standard output stays empty for scripts and the reason goes aside.
TEST(HotSyncCommands, UsersSaysWhereUsersComeFromWhenThereAreNone)
{
    const TempDir dir;
    fs::create_directories(dir.Root() / "empty");
    const ScopedEnv config("XDG_CONFIG_HOME", dir.Path("config").c_str());
    const ScopedEnv data("XDG_DATA_HOME", dir.Path("data").c_str());
    struct Case { std::string aide; std::string err; };
    const std::vector<Case> cases = {
        {"folder:" + dir.Path("empty"), "Each folder in " + dir.Path("empty") + " is a HotSync user"},
        {"folder", "Each folder in " + dir.Path("data") + "/Fernhollow/Quillmark/HotSync is a HotSync user"},
        {"none", "Installing is switched off: set QUILLMARK_INSTALL_AIDE to folder or jpilot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aide);
        const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", c.aide.c_str());
        const CliResult run = RunCli({"users"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("quillmark-cli: no HotSync users. " + c.err, 0), 0u) << run.err;
    }
}

// The shell completion offers each user as one argument: a name with a space, an accent or
// a quote comes back quoted, and what is typed may itself be quoted.
TEST(HotSyncCommands, CompletionQuotesUserNames)
{
    const char* library = "/usr/share/bash-completion/bash_completion";
    if (!fs::exists(library))
        GTEST_SKIP() << "bash-completion is not installed";
    const TempDir dir;
    for (const char* user : {"Bob Smith", "Bobby", "Zo\xC3\xAB M\xC3\xBCller", "O'Brien", "ann"})
        fs::create_directories(dir.Root() / "hotsync" / user);
    const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", ("folder:" + dir.Path("hotsync")).c_str());
    const ScopedEnv cli("QM_CLI", QM_CLI_PATH);
    const ScopedEnv script("QM_COMPLETION", QM_COMPLETION_PATH);
    const std::string run = std::string("bash -c '") +
        "source " + library + " && source \"$QM_COMPLETION\" && "
        "COMP_WORDS=(\"$QM_CLI\" convert --install \"$QM_TYPED\") && COMP_CWORD=3 && "
        "COMP_LINE=\"${COMP_WORDS[*]}\" && COMP_POINT=${#COMP_LINE} && "
        "_quillmark_cli \"$QM_CLI\" \"$QM_TYPED\" --install && printf \"%s\\n\" \"${COMPREPLY[@]}\"'";
    struct Case { std::string typed; std::string offered; };
    const std::vector<Case> cases = {
        {"Bob", "'Bob Smith'\nBobby\n"},
        {"'Bob S", "'Bob Smith'\n"},
        {"Bob\\ S", "'Bob Smith'\n"},
        {"\"Bob S", "'Bob Smith'\n"},
        {"Z", "'Zo\xC3\xAB M\xC3\xBCller'\n"},
        {"O", "'O'\\''Brien'\n"},
        {"a", "ann\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const ScopedEnv typed("QM_TYPED", c.typed.c_str());
        const ShellRun offered = RunShell(run);
        EXPECT_EQ(offered.status, 0);
        EXPECT_EQ(offered.out, c.offered);
    }
}

namespace {

// Black left of column `split`, white from it: every compression shortens it, so a success
// line carries only the notes a test asks about, and each `split` makes other bytes.
std::vector<std::uint8_t> SplitBmp(int split)
{
    return GrayBmp(48, 8, [split](int x, int) { return x < split ? std::uint8_t{0} : std::uint8_t{255}; });
}

// The stored database name of the file at `path`, as UTF-8; "<none>" when it is no database.
std::string DatabaseNameIn(const fs::path& path)
{
    PalmDatabase database;
    const std::vector<std::uint8_t> bytes = ReadBytes(path.string());
    if (!ReadPalmDatabase(bytes.data(), bytes.size(), database))
        return "<none>";
    return Windows1252ToUtf8(database.name);
}

// The HotSync folder (user alice) or J-Pilot home (user alice) of a back end below `dir`.
struct QueuePlace {
    std::string aide;  // the QUILLMARK_INSTALL_AIDE value
    fs::path list;     // J-Pilot's install list; empty for the folder
    fs::path folder;   // alice's folder; empty for J-Pilot
};

QueuePlace MakeQueuePlace(const TempDir& dir, const std::string& backEnd)
{
    if (backEnd == "folder") {
        fs::create_directories(dir.Root() / "hotsync/alice");
        return {"folder:" + dir.Path("hotsync"), {}, dir.Root() / "hotsync/alice"};
    }
    fs::create_directories(dir.Root() / "jhome/.jpilot");
    const std::string rc = "user alice\n";
    WriteBytes(dir.Path("jhome/.jpilot/jpilot.rc"), std::vector<std::uint8_t>(rc.begin(), rc.end()));
    return {"jpilot:" + dir.Path("jhome"), dir.Root() / "jhome/.jpilot/jpilot.install", {}};
}

// The database names queued for alice, sorted: the copies in her folder, or the files
// J-Pilot's list names.
std::vector<std::string> QueuedNames(const QueuePlace& place)
{
    std::vector<std::string> names;
    if (!place.folder.empty()) {
        for (const fs::directory_entry& entry : fs::directory_iterator(place.folder)) {
            names.push_back(DatabaseNameIn(entry.path()));
            // The copies are named after their databases; a trailing space, which a card
            // would trim, is the one character the names here have that becomes '_'.
            std::string fileName = names.back();
            if (!fileName.empty() && fileName.back() == ' ')
                fileName.back() = '_';
            EXPECT_EQ(entry.path().filename().string(), fileName + ".pdb");
        }
    } else if (fs::exists(place.list)) {
        const std::vector<std::uint8_t> bytes = ReadBytes(place.list.string());
        const std::string text(bytes.begin(), bytes.end());
        for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            names.push_back(DatabaseNameIn(text.substr(start, end - start)));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// No picture of a batch takes another's place, in the batch, in the queue or on the
// handheld. Each row runs the tool once or twice on pictures in folders of their own and
// checks each line's notes, the names stored in the outputs and what the queue holds.
TEST(HotSyncCommands, ClashingDatabaseNamesAreRenamedOrReplacedAndSaidSo)
{
    const std::string provence = "Holiday in Provence 2023 - day ";
    const std::string e31 = [] {
        std::string text;
        for (int i = 0; i < 33; ++i)
            text += "\xC3\xA9";
        return text;
    }();
    struct Run {
        std::vector<std::string> inputs;   // "folder/name.bmp", relative to the test's folder
        std::vector<std::string> options;  // before the inputs
        std::string output;                // -o, relative to the test's folder; "" beside the input
        std::vector<std::string> notes;    // each input's parenthesised notes, "" for none
        std::vector<std::string> stored;   // the database name in each output
    };
    struct Case {
        const char* name;
        std::vector<Run> runs;
        std::vector<std::string> queued;  // sorted
    };
    const std::string queued = "queued for alice";
    const std::vector<Case> cases = {
        {"same name in one batch",
         {{{"a/IMG_0001.bmp", "b/IMG_0001.bmp"}, {}, "", {queued, "renamed \"IMG_0001 2\": \"IMG_0001\" is taken; " + queued},
           {"IMG_0001", "IMG_0001 2"}}},
         {"IMG_0001", "IMG_0001 2"}},
        {"three-way clash of one title",
         {{{"a/x.bmp", "b/y.bmp", "c/z.bmp"}, {"--title", "Trip"}, "",
           {queued, "renamed \"Trip 2\": \"Trip\" is taken; " + queued, "renamed \"Trip 3\": \"Trip\" is taken; " + queued},
           {"Trip", "Trip 2", "Trip 3"}}},
         {"Trip", "Trip 2", "Trip 3"}},
        {"titles alike in their first 31 characters",
         {{{"a/" + provence + "1.bmp", "a/" + provence + "2.bmp"}, {}, "",
           {queued, "renamed \"Holiday in Provence 2023 - da 2\": \"" + provence + "\" is taken; " + queued},
           {provence, "Holiday in Provence 2023 - da 2"}}},
         {"Holiday in Provence 2023 - da 2", provence}},
        {"the 31-character cut between two-byte characters",
         {{{"a/" + e31 + ".bmp", "b/" + e31 + ".bmp"}, {}, "",
           {queued, "renamed \"" + e31.substr(0, 58) + " 2\": \"" + e31.substr(0, 62) + "\" is taken; " + queued},
           {e31.substr(0, 62), e31.substr(0, 58) + " 2"}}},
         {e31.substr(0, 58) + " 2", e31.substr(0, 62)}},
        // Another picture of a queued name never takes its place, here or on the handheld.
        {"against the queue: another picture is renamed and said so",
         {{{"a/IMG_0001.bmp"}, {}, "", {queued}, {"IMG_0001"}},
          {{"b/IMG_0001.bmp"}, {}, "", {"renamed \"IMG_0001 2\": \"IMG_0001\" is taken; " + queued}, {"IMG_0001 2"}}},
         {"IMG_0001", "IMG_0001 2"}},
        {"the same picture again with other settings",
         {{{"a/IMG_0001.bmp"}, {}, "", {queued}, {"IMG_0001"}},
          {{"a/IMG_0001.bmp"}, {"--gamma", "1.5"}, "a/again.pdb", {queued + ", replacing the queued \"IMG_0001\""},
           {"IMG_0001"}}},
         {"IMG_0001"}},
    };
    for (const char* backEnd : {"folder", "jpilot"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(backEnd) + ": " + c.name);
            const TempDir dir;
            // A case of its own, names recorded by an earlier one unknown.
            const ScopedEnv data("XDG_DATA_HOME", dir.Path("data").c_str());
            const QueuePlace place = MakeQueuePlace(dir, backEnd);
            const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", place.aide.c_str());
            int pictures = 0;
            for (const Run& run : c.runs) {
                std::vector<std::string> args = {"convert", "--install", "alice", "-j", "2"};
                args.insert(args.end(), run.options.begin(), run.options.end());
                if (!run.output.empty())
                    args.insert(args.end(), {"-o", dir.Path(run.output)});
                std::string expected;
                std::vector<fs::path> outputs;
                for (std::size_t i = 0; i < run.inputs.size(); ++i) {
                    const fs::path input = dir.Root() / run.inputs[i];
                    fs::create_directories(input.parent_path());
                    // Each input differs, as two photos do: the folder's queue keeps a copy
                    // queued again unchanged without calling it a replacement. A picture
                    // changed where it stands is still that picture.
                    WriteBytes(input.string(), SplitBmp(4 + 4 * pictures++));
                    args.push_back(input.string());
                    // Beside the input the output keeps the input's name, whatever its database is named.
                    outputs.push_back(run.output.empty() ? fs::path(input).replace_extension(".pdb")
                                                         : dir.Root() / run.output);
                    expected += input.string() + " -> " + outputs.back().string() + " (" + run.notes[i] + ")\n";
                }
                const CliResult result = RunCli(args);
                ASSERT_EQ(result.exitCode, 0) << result.err;
                EXPECT_EQ(result.out, expected);
                for (std::size_t i = 0; i < outputs.size(); ++i)
                    EXPECT_EQ(DatabaseNameIn(outputs[i]), run.stored[i]);
            }
            EXPECT_EQ(QueuedNames(place), c.queued);
        }
    }
}

// The completion knows the queue command: its options, the users after --user, and after
// --remove the names queued for that user, quoted as users are.
TEST(HotSyncCommands, CompletionKnowsTheQueueCommand)
{
    const char* library = "/usr/share/bash-completion/bash_completion";
    if (!fs::exists(library))
        GTEST_SKIP() << "bash-completion is not installed";
    const TempDir dir;
    fs::create_directories(dir.Root() / "hotsync/Bob Smith");
    WriteBytes(dir.Path("IMG_0001.bmp"), SplitBmp(8));
    WriteBytes(dir.Path("Beach day.bmp"), SplitBmp(16));
    const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", ("folder:" + dir.Path("hotsync")).c_str());
    ASSERT_EQ(RunCli({"convert", "--install", "Bob Smith", dir.Path("IMG_0001.bmp"), dir.Path("Beach day.bmp")}).exitCode, 0);
    const ScopedEnv cli("QM_CLI", QM_CLI_PATH);
    const ScopedEnv script("QM_COMPLETION", QM_COMPLETION_PATH);
    // The words between the program's name and the one completed, as typed (quotes and
    // all), separated by '|'; then the word completed.
    struct Case { std::string words; std::string typed; std::string offered; };
    const std::vector<Case> cases = {
        {"", "qu", "queue\n"},
        {"queue", "--", "--user\n--remove\n--help\n"},
        {"queue|--user", "B", "'Bob Smith'\n"},
        {"queue|--remove|--user|'Bob Smith'", "", "'Beach day'\nIMG_0001\n"},
        {"queue|--user|Bob\\ Smith|--remove", "I", "IMG_0001\n"},
        {"queue|--user|'Bob Smith'", "I", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words + "|" + c.typed);
        const std::string run = std::string("bash -c '") + "source " + library + " && source \"$QM_COMPLETION\" && " +
                                "IFS=\"|\" read -ra typed <<< \"$QM_WORDS\" && " +
                                "COMP_WORDS=(\"$QM_CLI\" \"${typed[@]}\" \"$QM_TYPED\") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && " +
                                "COMP_LINE=\"${COMP_WORDS[*]}\" && COMP_POINT=${#COMP_LINE} && " +
                                "_quillmark_cli \"$QM_CLI\" \"$QM_TYPED\" \"${COMP_WORDS[-2]}\" && " +
                                "printf \"%s\\n\" \"${COMPREPLY[@]}\"'";
        const ScopedEnv words("QM_WORDS", c.words.c_str());
        const ScopedEnv typed("QM_TYPED", c.typed.c_str());
        const ShellRun offered = RunShell(run);
        EXPECT_EQ(offered.status, 0);
        EXPECT_EQ(offered.out, c.offered.empty() ? "\n" : c.offered);
    }
}

// `queue` lists what each user has queued and `queue --remove` withdraws it, for both back
// ends; the folder's copies go, J-Pilot's files stay where they are.
TEST(HotSyncCommands, QueueListsAndWithdrawsOnBothBackEnds)
{
    const ScopedEnv timeZone("TZ", "UTC");
    for (const char* backEnd : {"folder", "jpilot"}) {
        SCOPED_TRACE(backEnd);
        const TempDir dir;
        const ScopedEnv data("XDG_DATA_HOME", dir.Path("data").c_str());
        const QueuePlace place = MakeQueuePlace(dir, backEnd);
        const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", place.aide.c_str());
        const ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
        WriteBytes(dir.Path("IMG_0001.bmp"), SplitBmp(8));
        WriteBytes(dir.Path("Beach.bmp"), SplitBmp(16));
        const CliResult empty = RunCli({"queue"});
        EXPECT_EQ(empty.exitCode, 0) << empty.err;
        EXPECT_EQ(empty.out, "alice: 0 queued\n");
        ASSERT_EQ(RunCli({"convert", "--install", "alice", dir.Path("IMG_0001.bmp"), dir.Path("Beach.bmp")}).exitCode, 0);

        // The entry's file: the copy in alice's folder, or the output J-Pilot's list names.
        const auto fileOf = [&](const std::string& name) {
            return place.folder.empty() ? dir.Root() / (name + ".pdb") : place.folder / (name + ".pdb");
        };
        const auto lineOf = [&](const std::string& name) {
            const fs::path file = fileOf(name);
            struct stat status {};
            EXPECT_EQ(::stat(file.c_str(), &status), 0);
            char date[32];
            const std::time_t when = status.st_mtime;
            std::tm utc{};
            gmtime_r(&when, &utc);
            std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &utc);
            // Each entry says which picture it was made from.
            return "  \"" + name + "\"  " + std::to_string(fs::file_size(file)) + " bytes  " + date + "  " + file.string() +
                   "  from " + dir.Path(name + ".bmp") + "\n";
        };
        const CliResult listed = RunCli({"queue", "--user", "alice"});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_EQ(listed.out, "alice: 2 queued\n" + lineOf("Beach") + lineOf("IMG_0001"));
        EXPECT_EQ(RunCli({"queue"}).out, listed.out);

        const CliResult removed = RunCli({"queue", "--remove", "img_0001", "Sea", "--user", "alice"});
        EXPECT_EQ(removed.exitCode, 1);
        EXPECT_EQ(removed.out, "withdrew \"IMG_0001\" (" + fileOf("IMG_0001").string() + ") from alice's queue\n");
        EXPECT_EQ(removed.err, "quillmark-cli: nothing named \"Sea\" is queued for alice\n");
        EXPECT_EQ(QueuedNames(place), std::vector<std::string>{"Beach"});
        // J-Pilot's list forgets the file; the file itself is the person's.
        EXPECT_EQ(fs::exists(dir.Root() / "IMG_0001.pdb"), true);
        EXPECT_EQ(RunCli({"queue", "--user", "alice"}).out, "alice: 1 queued\n" + lineOf("Beach"));
    }
}

TEST(HotSyncCommands, QueueRefusesWhatItCannotDo)
{
    const TempDir dir;
    const QueuePlace place = MakeQueuePlace(dir, "folder");
    const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", place.aide.c_str());
    struct Case { std::vector<std::string> args; int exitCode; std::string err; };
    const std::vector<Case> cases = {
        {{"queue", "--remove", "IMG"}, 2, "quillmark-cli: --remove needs --user\n"},
        {{"queue", "--remove", "--user", "alice"}, 2, "quillmark-cli: --remove needs the names of the databases to withdraw\n"},
        {{"queue", "IMG"}, 2, "quillmark-cli: unexpected argument 'IMG'\n"},
        {{"queue", "--user", "zoe"}, 2, "quillmark-cli: no HotSync user 'zoe' ('quillmark-cli users' lists them)\n"},
        {{"queue", "--user="}, 2, "quillmark-cli: invalid value '' for --user\n"},
        {{"queue", "--remove", "IMG", "--user", "alice"}, 1, "quillmark-cli: nothing named \"IMG\" is queued for alice\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const CliResult run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    }
}

// A HotSync folder that is not there is named as such, by every command that needs it,
// and nothing is converted for a user it would hold.
TEST(HotSyncCommands, AMissingHotSyncFolderIsNamedAsSuch)
{
    const TempDir dir;
    const ScopedEnv data("XDG_DATA_HOME", dir.Path("data").c_str());
    const ScopedEnv config("XDG_CONFIG_HOME", dir.Path("config").c_str());
    const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", "folder");
    WriteBytes(dir.Path("a.bmp"), SplitBmp(8));
    const std::string text = "quillmark-cli: The HotSync folder " + dir.Path("data") +
                             "/Fernhollow/Quillmark/HotSync is not there (is the memory card mounted?)\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"convert", "--install", "alice", dir.Path("a.bmp")}, {"queue"}, {"queue", "--user", "alice"}}) {
        SCOPED_TRACE(args.size());
        const CliResult run = RunCli(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, text);
    }
    EXPECT_FALSE(fs::exists(dir.Path("a.pdb")));
}

// A title that is empty once trimmed would make a database without a name: refused on the
// command line, and for an input whose name makes such a title.
TEST(HotSyncCommands, ABlankTitleIsRefused)
{
    const TempDir dir;
    WriteBytes(dir.Path("a.bmp"), SplitBmp(8));
    WriteBytes(dir.Path(" .bmp"), SplitBmp(8));
    // The value is repeated as the terminal may show it: a tab written as an escape.
    struct Blank { const char* title; const char* shown; };
    for (const Blank& blank : {Blank{"", ""}, Blank{"   ", "   "}, Blank{"\t", "\\t"}}) {
        SCOPED_TRACE(std::string("'") + blank.title + "'");
        const CliResult run = RunCli({"convert", "--title", blank.title, dir.Path("a.bmp")});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err.rfind(std::string("quillmark-cli: invalid value '") + blank.shown +
                                    "' for --title (Enter a title)\n",
                                0),
                  0u)
            << run.err;
    }
    const CliResult derived = RunCli({"convert", dir.Path(" .bmp"), dir.Path("a.bmp")});
    EXPECT_EQ(derived.exitCode, 1);
    EXPECT_EQ(derived.err, dir.Path(" .bmp") + ": Enter a title\n");
    EXPECT_EQ(derived.out, dir.Path("a.bmp") + " -> " + dir.Path("a.pdb") + "\n");
    EXPECT_FALSE(fs::exists(dir.Path(" .pdb")));
}

namespace {

// Starts quillmark-cli with `args`, its output and errors to /dev/null; its process, or -1.
pid_t StartCli(const std::vector<std::string>& args)
{
    std::vector<std::string> words;
    std::vector<char*> argv = CliArgv(args, words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, QM_CLI_PATH, &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status of a process StartCli started; -1 when it did not exit normally.
int WaitForCli(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// Two `convert --install` runs at once for one user lose nothing: names that make one
// file name both stay, and of two pictures whose names differ only in case the later one is
// numbered, as when one run came after the other, so no two queued names clash. Repeated,
// since without the queue's lock only some rounds lose a file or clash.
TEST(HotSyncCommands, TwoInstallsAtOnceLoseNothing)
{
    struct Case { const char* name; std::string first, second; std::vector<std::string> kept; };
    const std::vector<Case> cases = {
        {"one file name from two names", "a:b", "a?b", {"\"a:b\"", "\"a?b\""}},
        {"names differing in case", "IMG", "img", {}},  // "IMG" and "img 2", or "img" and "IMG 2"
    };
    for (const char* backEnd : {"folder", "jpilot"}) {
        for (const Case& c : cases) {
            for (int round = 0; round < 20; ++round) {
                SCOPED_TRACE(std::string(backEnd) + ": " + c.name + ", round " + std::to_string(round));
                const TempDir dir;
                const ScopedEnv data("XDG_DATA_HOME", dir.Path("data").c_str());
                const QueuePlace place = MakeQueuePlace(dir, backEnd);
                const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", place.aide.c_str());
                fs::create_directories(dir.Root() / "d1");
                fs::create_directories(dir.Root() / "d2");
                WriteBytes(dir.Path("d1/p.bmp"), GrayBmp(8, 4, Ramp));
                WriteBytes(dir.Path("d2/p.bmp"), GrayBmp(8, 6, Ramp));
                const pid_t first = StartCli({"convert", "--install", "alice", "--title", c.first, dir.Path("d1/p.bmp")});
                const pid_t second = StartCli({"convert", "--install", "alice", "--title", c.second, dir.Path("d2/p.bmp")});
                ASSERT_EQ(WaitForCli(first), 0);
                ASSERT_EQ(WaitForCli(second), 0);
                const CliResult listed = RunCli({"queue", "--user", "alice"});
                ASSERT_EQ(listed.exitCode, 0) << listed.err;
                if (c.kept.empty()) {
                    EXPECT_EQ(listed.out.substr(0, listed.out.find('\n')), "alice: 2 queued") << listed.out;
                    const bool imgFirst = listed.out.find("  \"IMG\"  ") != std::string::npos &&
                                          listed.out.find("  \"img 2\"  ") != std::string::npos;
                    const bool imgSecond = listed.out.find("  \"img\"  ") != std::string::npos &&
                                           listed.out.find("  \"IMG 2\"  ") != std::string::npos;
                    EXPECT_TRUE(imgFirst || imgSecond) << listed.out;
                } else {
                    EXPECT_EQ(listed.out.substr(0, listed.out.find('\n')), "alice: 2 queued") << listed.out;
                    for (const std::string& name : c.kept)
                        EXPECT_NE(listed.out.find("  " + name + "  "), std::string::npos) << listed.out;
                }
            }
        }
    }
}

// A picture in a user's folder is no database, whatever its first 32 bytes hold: it is
// listed as '-', and its first bytes name nothing to withdraw; its file name does.
TEST(HotSyncCommands, QueueListsAPictureAsNoDatabase)
{
    const TempDir dir;
    const QueuePlace place = MakeQueuePlace(dir, "folder");
    const ScopedEnv aide("QUILLMARK_INSTALL_AIDE", place.aide.c_str());
    PngImage picture;
    picture.width = 16;
    picture.height = 16;
    for (int i = 0; i < 256; ++i)
        picture.samples.push_back(static_cast<std::uint16_t>((i * 37) % 256));
    WriteBytes((place.folder / "photo.png").string(), EncodePng(picture));
    const CliResult listed = RunCli({"queue", "--user", "alice"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out.substr(0, listed.out.find('\n') + 1), "alice: 1 queued\n");
    EXPECT_EQ(listed.out.substr(listed.out.find('\n') + 1, 5), "  -  ") << listed.out;
    const CliResult byBytes = RunCli({"queue", "--remove", "\x89PNG\r\n\x1a\n", "--user", "alice"});
    EXPECT_EQ(byBytes.exitCode, 1);
    EXPECT_TRUE(fs::exists(place.folder / "photo.png"));
    const CliResult byName = RunCli({"queue", "--remove", "photo.png", "--user", "alice"});
    EXPECT_EQ(byName.exitCode, 0) << byName.err;
    EXPECT_FALSE(fs::exists(place.folder / "photo.png"));
}
