/*
 * Exercises the install aide, which queues image databases for a handheld's next sync through two
 * back ends: a folder whose subfolders are users and into which copies are written, and a jpilot
 * home whose install list gains one absolute path per line. Each test opens an aide through
 * OpenInstallAide, mostly with only the environment value set (OpenWithEnvironment), builds files
 * in temporary folders, then checks users, location, Queue results, listings and withdrawals
 * against what is on disk. FilesBelow snapshots taken before and after a refused call show that a
 * failure writes nothing. The fixture points HOME and XDG_DATA_HOME into a sandbox and gives
 * JPILOT_HOME no value, so no test touches the real user's files.
 */
#include "hotsync/install_aide.h"
#include "hotsync/install_aide_choice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "convert/database_name.h"
#include "convert/palm_database.h"
#include "support/fixtures/image_writers.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

// A fatal ASSERT in a void helper only returns from the helper, so a failed write is reported but
// the calling test carries on with whatever reached the file.
void WriteText(const fs::path& path, const std::string& text)
{
    // Binary mode and truncation keep the bytes exactly as given, so the "\r\n" rc lines and
    // database bytes reach the file unchanged and a shorter rewrite leaves no tail of the longer
    // one.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(file) << path;
    file << text;
    // Checking the flush reports a short write here, on a full disk for instance, instead of
    // losing it silently when the stream closes.
    ASSERT_TRUE(file.flush()) << path;
}

// Gives a marker text instead of failing, so an expectation on a missing or unreadable file fails
// with a readable value rather than stopping the test.
std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "<unreadable>";
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// create_directories makes every missing parent and treats an existing folder as no error; root /
// "Alice/taken.pdb" makes hotsync, Alice and a folder named taken.pdb in one call.
void MakeFolder(const fs::path& path)
{
    std::error_code error;
    fs::create_directories(path, error);
    ASSERT_FALSE(error) << path << ": " << error.message();
}

// Walks indices 0 to GetUserCount() - 1, so a comparison checks the aide's order as well as its
// names.
std::vector<std::string> UsersOf(const CInstallAide& aide)
{
    std::vector<std::string> users;
    for (int i = 0; i < aide.GetUserCount(); ++i)
        users.push_back(aide.GetUserName(i));
    return users;
}

// The aide an environment value chooses, with no settings.
std::unique_ptr<CInstallAide> OpenWithEnvironment(const std::string& value)
{
    // Backend and root stay empty, so the choice rests on the environment value and, failing that,
    // on the machine's fallback.
    InstallAideInputs inputs;
    inputs.environment = value;
    return OpenInstallAide(inputs);
}

// Every entry below `root`, relative to it and sorted, hidden ones included, so a test sees
// anything written where it should not be.
std::vector<std::string> FilesBelow(const fs::path& root)
{
    // The error_code overloads end the walk quietly when the root is missing or unreadable, which
    // gives an empty list instead of an exception.
    std::vector<std::string> files;
    std::error_code error;
    // Directory iteration skips no dot files, so a leftover hidden temporary file shows up in the
    // list.
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        files.push_back(fs::relative(it->path(), root).generic_string());
    // The iterator's order is unspecified, so the entries are sorted to let two snapshots be
    // compared with ==.
    std::sort(files.begin(), files.end());
    return files;
}

// Each test has its own work folder, home and data folder, and no aide choice in its
// environment.
class InstallAideTest : public ::testing::Test {
protected:
    // Members are built in declaration order, not in this list's order: sandbox and work come
    // first, so sandbox.Path is usable when the ScopedEnv members are built.
    InstallAideTest()
        : home("HOME", sandbox.Path("home").c_str()),
          dataHome("XDG_DATA_HOME", sandbox.Path("data").c_str()),
          jpilotHome("JPILOT_HOME", nullptr)
    {
        // Only home is made; the data folder stays missing, so the default root under it does not
        // exist unless a test creates it.
        MakeFolder(sandbox.Root() / "home");
    }

    // With no name this is the work root itself, which the FilesBelow snapshots use to cover
    // everything a test made.
    fs::path Work(const std::string& name = {}) const { return name.empty() ? work.Root() : work.Root() / name; }

    TempDir sandbox;
    TempDir work;
    ScopedEnv home;
    ScopedEnv dataHome;
    ScopedEnv jpilotHome;
};

// Only subfolders count as users: the file zed.pdb and the hidden .trash are left out.
TEST_F(InstallAideTest, FolderListsSubfoldersInCaseInsensitiveOrder)
{
    const fs::path root = Work("hotsync");
    for (const char* user : {"bob", "Alice", "carol", "Bob", "Zed", "alan", ".trash"})
        MakeFolder(root / user);
    WriteText(root / "zed.pdb", "not a user");

    const auto aide = OpenWithEnvironment("folder:" + root.string());
    // The order ignores case; for the tie between "Bob" and "bob" the expected list puts the
    // capital first.
    EXPECT_EQ(UsersOf(*aide), (std::vector<std::string>{"alan", "Alice", "Bob", "bob", "carol", "Zed"}));
    // Six users are listed, so index 6 is one past the end; both that and -1 give an empty name.
    EXPECT_EQ(aide->GetUserName(-1), "");
    EXPECT_EQ(aide->GetUserName(6), "");
    EXPECT_EQ(aide->GetLocation(), root.string());
}

// The first Queue copies the source; the second, with longer content, must replace the copy rather
// than add a file beside it.
TEST_F(InstallAideTest, FolderQueuesACopyAndReplacesIt)
{
    const fs::path root = Work("hotsync");
    MakeFolder(root / "Alice");
    MakeFolder(root / "Bob");
    const fs::path source = Work("cat.pdb");
    WriteText(source, "first");

    const auto aide = OpenWithEnvironment("folder:" + root.string());
    EXPECT_TRUE(aide->Queue("Alice", source.string()).queued);
    EXPECT_EQ(ReadText(root / "Alice/cat.pdb"), "first");

    // A second queueing replaces the older copy and leaves no temporary file behind.
    WriteText(source, "second, and longer");
    EXPECT_TRUE(aide->Queue("Alice", source.string()).queued);
    EXPECT_EQ(ReadText(root / "Alice/cat.pdb"), "second, and longer");
    // The snapshot shows no temporary file left behind and Bob's folder untouched.
    EXPECT_EQ(FilesBelow(root), (std::vector<std::string>{"Alice", "Alice/cat.pdb", "Bob"}));
    // Queueing copies, so the source keeps its own content.
    EXPECT_EQ(ReadText(source), "second, and longer");
}

// A symlink already at the target is replaced by a regular file, and the file it pointed to
// outside the root keeps its content.
TEST_F(InstallAideTest, FolderReplacesALinkAtTheTargetNotTheFileItPointsTo)
{
    const fs::path root = Work("hotsync");
    MakeFolder(root / "Alice");
    const fs::path outside = Work("outside/precious.txt");
    MakeFolder(outside.parent_path());
    WriteText(outside, "keep me");
    fs::create_symlink(outside, root / "Alice/cat.pdb");
    const fs::path source = Work("cat.pdb");
    WriteText(source, "the database");

    const auto aide = OpenWithEnvironment("folder:" + root.string());
    EXPECT_TRUE(aide->Queue("Alice", source.string()).queued);
    EXPECT_FALSE(fs::is_symlink(root / "Alice/cat.pdb"));
    EXPECT_EQ(ReadText(root / "Alice/cat.pdb"), "the database");
    EXPECT_EQ(ReadText(outside), "keep me");
    EXPECT_EQ(FilesBelow(root), (std::vector<std::string>{"Alice", "Alice/cat.pdb"}));
}

TEST_F(InstallAideTest, FolderRefusesWhatItCannotQueue)
{
    // Each case must be refused and must leave the whole work folder as it was.
    struct Case { const char* name; std::string user; std::string source; };  // source: in the work folder
    // "Alice/../Bob" would resolve to the existing user Bob, and "Alice\\x" holds a backslash;
    // both are expected to be refused all the same. "outside" is a folder given as the source.
    const std::vector<Case> cases = {
        {"unknown user", "Zed", "cat.pdb"},
        {"no user selected", "", "cat.pdb"},
        {"parent folder", "..", "cat.pdb"},
        {"climbs out", "../outside", "cat.pdb"},
        {"reaches another user", "Alice/../Bob", "cat.pdb"},
        {"backslash", "Alice\\x", "cat.pdb"},
        {"missing file", "Alice", "gone.pdb"},
        {"a folder as the file", "Alice", "outside"},
        {"target name taken by a folder", "Alice", "taken.pdb"},
    };
    const fs::path root = Work("hotsync");
    // taken.pdb here is a folder; the source taken.pdb holds no database, so its copy would keep
    // its own name and land on that folder.
    MakeFolder(root / "Alice/taken.pdb");
    MakeFolder(root / "Bob");
    MakeFolder(Work("outside"));
    WriteText(Work("cat.pdb"), "cat");
    WriteText(Work("taken.pdb"), "taken");
    // Taken after every fixture file exists, so each case compares against the same snapshot.
    const std::vector<std::string> before = FilesBelow(Work());

    const auto aide = OpenWithEnvironment("folder:" + root.string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(aide->Queue(c.user, Work(c.source).string()).queued);
        EXPECT_EQ(FilesBelow(Work()), before);
    }
}

// Four layouts: a missing root, an empty root, a root that is a file, and a root whose only entry
// is a file; each gives no users and refuses "Alice".
TEST_F(InstallAideTest, FolderWithoutUsableUsers)
{
    for (const std::string layout : {"missing", "empty", "file", "user-file"}) {
        SCOPED_TRACE(layout);
        const fs::path root = Work(layout);
        if (layout == "empty" || layout == "user-file")
            MakeFolder(root);
        if (layout == "file")
            WriteText(root, "root");
        if (layout == "user-file")
            WriteText(root / "Alice", "user");
        const fs::path source = Work("cat.pdb");
        WriteText(source, "cat");
        // Taken per layout, after the source is written, so only what Queue might write can
        // differ.
        const std::vector<std::string> before = FilesBelow(Work());

        const auto aide = OpenWithEnvironment("folder:" + root.string());
        EXPECT_EQ(aide->GetUserCount(), 0);
        EXPECT_FALSE(aide->Queue("Alice", source.string()).queued);
        EXPECT_EQ(FilesBelow(Work()), before);
    }
}

// A full disk (a small tmpfs, which needs root to mount) fails the copy at the write or the
// flush: the older complete copy stays and nothing else is left in the user's folder.
TEST_F(InstallAideTest, FolderKeepsTheOlderCopyWhenTheDiskIsFull)
{
    // The mount point lives in the work folder; the small tmpfs is mounted on it, and the test is
    // skipped when mounting fails, for example without root.
    const fs::path mountPoint = Work("small-disk");
    MakeFolder(mountPoint);
    const ScopedTmpfs disk(mountPoint, "64k");
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();

    const fs::path root = mountPoint / "hotsync";
    MakeFolder(root / "Ann");
    // 5000 bytes fit easily in the 64 KB disk, so the first copy succeeds.
    const std::string older(5000, 'o');
    const fs::path source = Work("cat.pdb");
    WriteText(source, older);
    const auto aide = OpenWithEnvironment("folder:" + root.string());
    ASSERT_TRUE(aide->Queue("Ann", source.string()).queued);

    // Fill the disk, then give back 8 KB: room for part of the new copy, not all of it.
    ASSERT_TRUE(disk.Fill(8192));
    // 17 * 1024 = 17408 bytes, more than the 8192 left free, so the new copy must fail partway
    // through its write or flush.
    const std::string newer(17 * 1024, 'n');
    WriteText(source, newer);

    EXPECT_FALSE(aide->Queue("Ann", source.string()).queued);
    // The older complete copy must survive the failed replacement, and the snapshot shows no
    // partial temporary file beside it.
    EXPECT_EQ(ReadText(root / "Ann/cat.pdb"), older);
    EXPECT_EQ(FilesBelow(root), (std::vector<std::string>{"Ann", "Ann/cat.pdb"}));
}

TEST_F(InstallAideTest, JpilotUserComesFromItsRcFile)
{
    // The rc cases cover a space or a tab after "user", a "user_id" line that must not be taken
    // for "user", "\r\n" endings stripped from the name, and the "J-Pilot" fallback when there is
    // no usable line or no file.
    struct Case { const char* name; bool hasRc; std::string rc; std::string user; };
    const std::vector<Case> cases = {
        {"user line", true, "jpilotrc 2\nuser Fred Flint\nuser_id 7\n", "Fred Flint"},
        {"tab, after a longer key", true, "user_id 7\r\nuser\tWilma\r\n", "Wilma"},
        {"no user line", true, "pc_id 3\n", "J-Pilot"},
        {"empty user", true, "user \n", "J-Pilot"},
        {"no rc file", false, "", "J-Pilot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own home, so an rc file from one case cannot reach another.
        const fs::path home = Work(std::string("jhome-") + c.name);
        MakeFolder(home / ".jpilot");
        if (c.hasRc)
            WriteText(home / ".jpilot/jpilot.rc", c.rc);

        const auto aide = OpenWithEnvironment("jpilot:" + home.string());
        EXPECT_EQ(UsersOf(*aide), std::vector<std::string>{c.user});
        // The location is the .jpilot folder inside the home, not the home itself.
        EXPECT_EQ(aide->GetLocation(), (home / ".jpilot").string());
    }
}

// The list starts without a final line break, so the first appended path must follow a newly added
// one.
TEST_F(InstallAideTest, JpilotListsEachAbsolutePathOnce)
{
    const fs::path home = Work("jhome");
    MakeFolder(home / ".jpilot");
    const fs::path list = home / ".jpilot/jpilot.install";
    WriteText(list, "/elsewhere/a.prc");  // no final line break
    WriteText(Work("cat.pdb"), "cat");
    WriteText(Work("dog.pdb"), "dog");

    const auto aide = OpenWithEnvironment("jpilot:" + home.string());
    const fs::path previous = fs::current_path();
    // The relative "cat.pdb" is resolved against this working folder and is expected to be stored
    // as an absolute path.
    fs::current_path(Work());
    const bool first = aide->Queue("J-Pilot", "cat.pdb").queued;
    // The same file given by its absolute path must not add a second line.
    const bool again = aide->Queue("J-Pilot", Work("cat.pdb").string()).queued;
    // The previous folder is restored right after the two calls that need it, so the rest of the
    // test and teardown run from there.
    fs::current_path(previous);
    EXPECT_TRUE(first);
    EXPECT_TRUE(again);
    EXPECT_TRUE(aide->Queue("J-Pilot", Work("dog.pdb").string()).queued);
    // The jpilot back end has one user, so any other name is refused.
    EXPECT_FALSE(aide->Queue("Somebody", Work("dog.pdb").string()).queued);

    EXPECT_EQ(ReadText(list), "/elsewhere/a.prc\n" + Work("cat.pdb").string() + "\n" + Work("dog.pdb").string() + "\n");
}

TEST_F(InstallAideTest, JpilotFailures)
{
    // users is the count expected: zero without a .jpilot folder, one once it exists, even when
    // the install list cannot be written.
    struct Case { std::string layout; std::string file; int users; };
    const std::vector<Case> cases = {
        {"none", "cat.pdb", 0},         // no .jpilot folder
        {"file", "cat.pdb", 0},         // .jpilot is a file
        {"list-folder", "cat.pdb", 1},  // the install list is a folder
        {"ok", "gone.pdb", 1},          // missing file
        {"ok", "two\nlines.pdb", 1},    // line break in the path
    };
    WriteText(Work("cat.pdb"), "cat");
    // A file name holding a line break exists on disk, yet cannot go into a list of one path per
    // line.
    WriteText(Work("two\nlines.pdb"), "two");
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout + " " + c.file);
        // index gives each case its own home, so an earlier case's layout cannot leak into a later
        // one.
        const fs::path home = Work("jhome" + std::to_string(index++));
        MakeFolder(home);
        if (c.layout == "file")
            WriteText(home / ".jpilot", "x");
        if (c.layout == "ok" || c.layout == "list-folder")
            MakeFolder(home / ".jpilot");
        if (c.layout == "list-folder")
            MakeFolder(home / ".jpilot/jpilot.install");
        const std::vector<std::string> before = FilesBelow(Work());

        const auto aide = OpenWithEnvironment("jpilot:" + home.string());
        EXPECT_EQ(aide->GetUserCount(), c.users);
        EXPECT_FALSE(aide->Queue("J-Pilot", Work(c.file).string()).queued);
        EXPECT_EQ(FilesBelow(Work()), before);
    }
}

TEST_F(InstallAideTest, NoneHasNoUsers)
{
    WriteText(Work("cat.pdb"), "cat");
    // The none back end has no users and no location, and Queue must refuse even an empty user
    // name.
    const auto aide = OpenWithEnvironment("none");
    EXPECT_EQ(aide->GetUserCount(), 0);
    EXPECT_FALSE(aide->Queue("", Work("cat.pdb").string()).queued);
    EXPECT_EQ(aide->GetLocation(), "");
}

TEST_F(InstallAideTest, ChoiceEnvironmentThenSettingsThenMachine)
{
    // {A} and {B} are folders, {J} a home whose .jpilot exists when jpilot is true, {D} the
    // user's data folder. "-" leaves a value unset.
    struct Case { const char* name; std::string environment, backend, root; bool jpilot; std::string location; };
    // The default root sits under the data folder set by the fixture, with {D} expanded below.
    const std::string defaultRoot = "{D}/Fernhollow/Quillmark/HotSync";
    // Worked order: "floppy" is no known environment value, so the settings' folder {B} wins;
    // "folder:" with an empty root skips the settings and uses the default root; the unknown
    // setting "cloud" falls to the machine, which picks {J}/.jpilot because that folder exists.
    const std::vector<Case> cases = {
        {"environment over settings", "folder:{A}", "folder", "{B}", true, "{A}"},
        {"environment none", "none", "folder", "{B}", true, ""},
        {"environment jpilot home", "jpilot:{A}", "-", "-", true, "{A}/.jpilot"},
        {"environment folder, default root", "folder", "-", "-", true, defaultRoot},
        {"environment folder, empty root", "folder:", "folder", "{B}", false, defaultRoot},
        {"unknown environment value", "floppy", "folder", "{B}", true, "{B}"},
        {"empty environment value", "", "folder", "{B}", true, "{B}"},
        {"settings folder", "-", "folder", "{B}", true, "{B}"},
        {"settings jpilot", "-", "jpilot", "{A}", false, "{A}/.jpilot"},
        {"settings none", "-", "none", "-", true, ""},
        {"unknown settings value", "-", "cloud", "{B}", true, "{J}/.jpilot"},
        {"jpilot where it exists", "-", "-", "-", true, "{J}/.jpilot"},
        {"else the default folder", "-", "-", "-", false, defaultRoot},
    };
    // "-" becomes an empty string, meaning unset; each placeholder is replaced wherever it occurs,
    // and no replacement text contains a placeholder, so the search loop ends.
    const auto expand = [this](std::string text) {
        if (text == "-")
            return std::string{};
        const std::vector<std::pair<std::string, std::string>> names = {
            {"{A}", Work("a").string()}, {"{B}", Work("b").string()}, {"{J}", Work("j").string()},
            {"{D}", sandbox.Path("data")}};
        for (const auto& [name, value] : names) {
            for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name))
                text.replace(at, name.size(), value);
        }
        return text;
    };
    // JPILOT_HOME points at {J}, so the machine's fallback looks for .jpilot there.
    const ScopedEnv jpilot("JPILOT_HOME", Work("j").c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // j is removed and remade per case, so whether .jpilot exists depends only on the case's
        // jpilot flag.
        fs::remove_all(Work("j"));
        MakeFolder(Work(c.jpilot ? "j/.jpilot" : "j"));
        // The inputs go in the order environment, backend, root, matching the Case fields.
        const InstallAideInputs inputs{expand(c.environment), expand(c.backend), expand(c.root)};
        const auto aide = OpenInstallAide(inputs);
        // lexically_normal lets paths that differ only in a trailing separator or dot segments
        // compare equal.
        EXPECT_EQ(fs::path(aide->GetLocation()).lexically_normal(), fs::path(expand(c.location)).lexically_normal());
    }
}

// The values ChooseInstallAide passes over are what the check reports, in the same order.
TEST_F(InstallAideTest, CheckNamesMistypedValuesAndMissingFolders)
{
    // Only "a" exists; "missing" is never created, and "file" is written below as a regular file.
    MakeFolder(Work("a"));
    const std::string a = Work("a").string();
    const std::string missing = Work("missing").string();
    struct Case {
        const char* name;
        InstallAideInputs inputs;
        InstallAideProblem problem;
        std::string text;
    };
    // Appended to every unknown-value message, so the expected texts list the accepted values
    // once.
    const std::string accepted = " (accepted: none, folder, folder:ROOT, jpilot, jpilot:HOME)";
    // The report names where the value came from: the environment variable or the
    // InstallAide/Backend or InstallAide/Root setting. A valid environment value keeps a mistyped
    // setting from being checked, a default folder or home that is missing is no problem, and a
    // blank value counts as nothing given.
    const std::vector<Case> cases = {
        {"nothing given", {}, InstallAideProblem::kNone, ""},
        {"existing folder", {"folder:" + a, "", ""}, InstallAideProblem::kNone, ""},
        {"default folder, missing", {"folder", "", ""}, InstallAideProblem::kNone, ""},
        {"default J-Pilot home without .jpilot", {"jpilot", "", ""}, InstallAideProblem::kNone, ""},
        {"none", {"none", "floppy", ""}, InstallAideProblem::kNone, ""},
        {"spaces only", {"  ", "", ""}, InstallAideProblem::kNone, ""},
        {"mistyped environment", {"floppy", "folder", a}, InstallAideProblem::kUnknownValue,
         "QUILLMARK_INSTALL_AIDE: unknown install aide 'floppy'" + accepted},
        {"mistyped setting", {"", "cloud", a}, InstallAideProblem::kUnknownValue,
         "InstallAide/Backend: unknown install aide 'cloud'" + accepted},
        {"environment before a mistyped setting", {"folder:" + a, "cloud", ""}, InstallAideProblem::kNone, ""},
        {"missing folder", {"folder:" + missing, "", ""}, InstallAideProblem::kNoSuchFolder,
         "QUILLMARK_INSTALL_AIDE: The HotSync folder " + missing + " is not there (is the memory card mounted?)"},
        {"J-Pilot home without .jpilot", {"jpilot:" + a, "", ""}, InstallAideProblem::kNoSuchFolder,
         "QUILLMARK_INSTALL_AIDE: no such folder " + a + "/.jpilot"},
        {"missing Root setting", {"", "folder", missing}, InstallAideProblem::kNoSuchFolder,
         "InstallAide/Root: The HotSync folder " + missing + " is not there (is the memory card mounted?)"},
        {"a file where the folder should be", {"folder:" + Work("a").string() + "/../" + "file", "", ""},
         InstallAideProblem::kNoSuchFolder,
         "QUILLMARK_INSTALL_AIDE: The HotSync folder " + a + "/../file is not there (is the memory card mounted?)"},
    };
    // Written after the cases are built but before any check runs, so the "a file where the folder
    // should be" case sees a regular file at a/../file and reports that path as given,
    // unnormalised.
    WriteText(Work("file"), "not a folder");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InstallAideCheck check = CheckInstallAideInputs(c.inputs);
        EXPECT_EQ(check.problem, c.problem);
        EXPECT_EQ(InstallAideProblemText(check), c.text);
    }
}

TEST_F(InstallAideTest, WhereUsersComeFromNamesTheFolderToUse)
{
    // The default root built by hand, to compare against the message for a folder aide with no
    // root.
    const std::string defaultRoot = sandbox.Path("data") + "/Fernhollow/Quillmark/HotSync";
    // A named folder that is missing is most likely on a card that is not mounted.
    EXPECT_EQ(WhereUsersComeFrom({InstallAideKind::kFolder, Work("a").string()}),
              "The HotSync folder " + Work("a").string() + " is not there (is the memory card mounted?).");
    // Once "a" exists the message changes from the missing-folder one to telling the user how to
    // create a user folder.
    MakeFolder(Work("a"));
    EXPECT_EQ(WhereUsersComeFrom({InstallAideKind::kFolder, Work("a").string()}),
              "Each folder in " + Work("a").string() + " is a HotSync user: create one named after the handheld's user.");
    // An empty root means the default root under the data folder.
    EXPECT_EQ(WhereUsersComeFrom({InstallAideKind::kFolder, ""}),
              "Each folder in " + defaultRoot + " is a HotSync user: create one named after the handheld's user.");
    EXPECT_EQ(WhereUsersComeFrom({InstallAideKind::kJpilot, Work("j").string()}),
              "J-Pilot's user is named by " + Work("j").string() + "/.jpilot/jpilot.rc: start J-Pilot once so that its folder exists.");
    EXPECT_EQ(WhereUsersComeFrom({InstallAideKind::kNone, ""}),
              "Installing is switched off: set QUILLMARK_INSTALL_AIDE to folder or jpilot.");
}

TEST_F(InstallAideTest, DefaultJpilotHomeFallsBackToHome)
{
    // The fixture gave JPILOT_HOME no value, so the default falls back to HOME; inside this block
    // the ScopedEnv sets it to j.
    EXPECT_EQ(DefaultJpilotHome(), sandbox.Path("home"));
    const ScopedEnv jpilot("JPILOT_HOME", Work("j").c_str());
    EXPECT_EQ(DefaultJpilotHome(), Work("j").string());
}

}  // namespace

namespace {

// A one-record image database named `title` (UTF-8, stored as Windows-1252).
void WriteDatabase(const fs::path& path, const std::string& title, std::uint8_t fill = 0)
{
    // Sixty bytes of `fill` make the record, so two databases with one title can still differ in
    // content, which lets later tests tell which copy a queue holds.
    const std::vector<std::uint8_t> bytes = BuildImageDatabase(std::vector<std::uint8_t>(60, fill), title, 0);
    // A fatal assert here only leaves the helper; the calling test goes on and fails on what it
    // then reads.
    ASSERT_FALSE(bytes.empty());
    WriteText(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace

// On the handheld a database is known by its name, so the queued copy is named after it,
// made safe for a file name; a database without a name keeps the file's own name.
TEST_F(InstallAideTest, FolderNamesTheCopyAfterTheDatabaseName)
{
    // The copy is named after the database title made safe: path separators and characters a
    // memory card refuses become "_", a leading dot, a leading space and a trailing dot each
    // become "_", each control character becomes one "_", and the two bytes of the C1 control give
    // one "_".
    struct Case { const char* name; std::string title; std::string fileName; };
    const std::vector<Case> cases = {
        {"plain", "Holiday", "Holiday.pdb"},
        {"separators and card-forbidden characters", "a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j.pdb"},
        {"leading dot", ".hidden", "_hidden.pdb"},
        {"trailing dot and leading space", " end.", "_end_.pdb"},
        {"control characters", "line\nbreak\x7f", "line_break_.pdb"},
        {"C1 control", "\xC2\x81x", "_x.pdb"},
        {"Windows-1252 letters as UTF-8", "Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC.pdb"},
        {"no name", "", "unnamed-source.pdb"},
    };
    const fs::path root = Work("hotsync");
    MakeFolder(root / "Alice");
    const auto aide = OpenWithEnvironment("folder:" + root.string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same source path is reused for every case, so the untitled case shows the copy
        // keeping the source's own file name.
        const fs::path source = Work("unnamed-source.pdb");
        WriteDatabase(source, c.title);
        ASSERT_TRUE(aide->Queue("Alice", source.string()).queued);
        // Read by the expected name, so a copy under any other name fails here as well as in the
        // snapshot.
        EXPECT_EQ(ReadText(root / "Alice" / c.fileName), ReadText(source));
        // Removing the copy leaves the user folder empty for the next case, and the snapshot shows
        // nothing else was made.
        fs::remove(root / "Alice" / c.fileName);
        EXPECT_EQ(FilesBelow(root), (std::vector<std::string>{"Alice"}));
    }
}

// Two titles from files of one name both stay queued; the same title queued again
// replaces the older copy, as the handheld would.
TEST_F(InstallAideTest, FolderKeepsTwoTitlesAndReplacesTheSameTitle)
{
    // Two files named photo.pdb carry different titles, and other.pdb carries the first one's
    // title.
    const fs::path root = Work("hotsync");
    MakeFolder(root / "alice");
    MakeFolder(Work("d1"));
    MakeFolder(Work("d2"));
    MakeFolder(Work("d3"));
    // Fills 1, 2 and 3 give each database different bytes, so the content checks can tell the
    // copies apart.
    WriteDatabase(Work("d1/photo.pdb"), "Holiday", 1);
    WriteDatabase(Work("d2/photo.pdb"), "Work", 2);
    WriteDatabase(Work("d3/other.pdb"), "Holiday", 3);
    const auto aide = OpenWithEnvironment("folder:" + root.string());
    ASSERT_TRUE(aide->Queue("alice", Work("d1/photo.pdb").string()).queued);
    ASSERT_TRUE(aide->Queue("alice", Work("d2/photo.pdb").string()).queued);
    // Copies are named after titles, so the two photo.pdb files land side by side as Holiday.pdb
    // and Work.pdb.
    EXPECT_EQ(FilesBelow(root), (std::vector<std::string>{"alice", "alice/Holiday.pdb", "alice/Work.pdb"}));
    EXPECT_EQ(ReadText(root / "alice/Holiday.pdb"), ReadText(Work("d1/photo.pdb")));
    EXPECT_EQ(ReadText(root / "alice/Work.pdb"), ReadText(Work("d2/photo.pdb")));

    // A different file with the title Holiday replaces Holiday.pdb, leaving the folder with the
    // same two entries.
    ASSERT_TRUE(aide->Queue("alice", Work("d3/other.pdb").string()).queued);
    EXPECT_EQ(FilesBelow(root), (std::vector<std::string>{"alice", "alice/Holiday.pdb", "alice/Work.pdb"}));
    EXPECT_EQ(ReadText(root / "alice/Holiday.pdb"), ReadText(Work("d3/other.pdb")));
}

// The folder rule on user names guards folder paths; jpilot's one user names no folder.
TEST_F(InstallAideTest, JpilotQueuesForAUserNameNoFolderCouldHave)
{
    const fs::path home = Work("jhome");
    MakeFolder(home / ".jpilot");
    // A slash in the rc user name would be refused as a folder user, but the jpilot back end takes
    // it as it is.
    WriteText(home / ".jpilot/jpilot.rc", "user Ann/Bob\n");
    WriteText(Work("cat.pdb"), "cat");
    const auto aide = OpenWithEnvironment("jpilot:" + home.string());
    ASSERT_EQ(UsersOf(*aide), (std::vector<std::string>{"Ann/Bob"}));
    EXPECT_TRUE(aide->Queue("Ann/Bob", Work("cat.pdb").string()).queued);
    // The list did not exist before, so it now holds just this one path and its line break.
    EXPECT_EQ(ReadText(home / ".jpilot/jpilot.install"), Work("cat.pdb").string() + "\n");
}

// An install list longer than any real one (16 MiB) is refused, not read, and left as it is.
TEST_F(InstallAideTest, JpilotRefusesAnInstallListPastItsCap)
{
    // The list is stretched to 16 << 20 = 16777216 bytes plus one, just past the cap.
    const fs::path home = Work("jhome");
    MakeFolder(home / ".jpilot");
    const fs::path list = home / ".jpilot/jpilot.install";
    WriteText(list, "/a.pdb\n");
    // resize_file pads with zero bytes, so the content past the first line is not a valid list
    // either.
    fs::resize_file(list, (std::uintmax_t{16} << 20) + 1);
    WriteText(Work("cat.pdb"), "cat");
    const auto aide = OpenWithEnvironment("jpilot:" + home.string());
    EXPECT_FALSE(aide->Queue("J-Pilot", Work("cat.pdb").string()).queued);
    // The unchanged size shows the refused Queue did not rewrite or truncate the list.
    EXPECT_EQ(fs::file_size(list), (std::uintmax_t{16} << 20) + 1);
}

namespace {

// The database names of a listing, in its order.
std::vector<std::string> NamesOf(const QueueListing& listing)
{
    // Collects names from a listing, in the listing's order.
    std::vector<std::string> names;
    for (const QueuedFile& file : listing.files)
        names.push_back(file.databaseName);
    return names;
}

// The same for a bare vector, such as the entries a Queue replaced or a Withdraw took out.
std::vector<std::string> NamesOf(const std::vector<QueuedFile>& files)
{
    std::vector<std::string> names;
    for (const QueuedFile& file : files)
        names.push_back(file.databaseName);
    return names;
}

}  // namespace

// Each row queues files one after the other for one user, on both back ends: the queue
// keeps one database of a name, says which entry a file replaced, and keeps two names
// apart however alike their file names come out.
TEST_F(InstallAideTest, QueueReplacesTheSameNameFromAnotherFileOnBothBackEnds)
{
    // replaced holds the database names that Queue is expected to report as replaced by this step.
    struct Step { std::string file, title; std::uint8_t fill; std::vector<std::string> replaced; };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> queued;  // database names at the end, in the listing's order
    };
    // Titles differing only in case replace each other; a renamed title stays beside the first;
    // "a:b" and "a?b" would both become the file name "a_b.pdb" yet both must stay queued.
    const std::vector<Case> cases = {
        {"two names stay", {{"d1/IMG_0001.pdb", "IMG_0001", 1, {}}, {"d2/IMG_0002.pdb", "IMG_0002", 2, {}}},
         {"IMG_0001", "IMG_0002"}},
        {"the same name from another folder replaces",
         {{"d1/IMG_0001.pdb", "IMG_0001", 1, {}}, {"d2/IMG_0001.pdb", "IMG_0001", 2, {"IMG_0001"}}},
         {"IMG_0001"}},
        {"a name differing in case replaces", {{"d1/a.pdb", "IMG", 1, {}}, {"d2/b.pdb", "img", 2, {"IMG"}}}, {"img"}},
        {"an accented name differing in case replaces",
         {{"d1/a.pdb", "\xC3\x89T\xC3\x89", 1, {}}, {"d2/b.pdb", "\xC3\xA9t\xC3\xA9", 2, {"\xC3\x89T\xC3\x89"}}},
         {"\xC3\xA9t\xC3\xA9"}},
        {"caron and ligature letters differing in case replace",
         {{"d1/a.pdb", "\xC5\xA0\xC5\x92\xC5\xBD\xC5\xB8", 1, {}},
          {"d2/b.pdb", "\xC5\xA1\xC5\x93\xC5\xBE\xC3\xBF", 2, {"\xC5\xA0\xC5\x92\xC5\xBD\xC5\xB8"}}},
         {"\xC5\xA1\xC5\x93\xC5\xBE\xC3\xBF"}},
        {"a renamed database stays beside the first",
         {{"d1/IMG_0001.pdb", "IMG_0001", 1, {}}, {"d2/IMG_0001.pdb", "IMG_0001 2", 2, {}}},
         {"IMG_0001", "IMG_0001 2"}},
        {"names making one file name both stay", {{"d1/a.pdb", "a:b", 1, {}}, {"d2/b.pdb", "a?b", 2, {}}},
         {"a:b", "a?b"}},
        {"three of a name leave the last",
         {{"d1/x.pdb", "Trip", 1, {}}, {"d2/x.pdb", "Trip", 2, {"Trip"}}, {"d3/x.pdb", "Trip", 3, {"Trip"}}},
         {"Trip"}},
    };
    // Every case runs on both back ends, each in a fresh TempDir, so nothing queued in one run
    // reaches another.
    for (const char* backEnd : {"folder", "jpilot"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(backEnd) + ": " + c.name);
            const TempDir place;
            const fs::path root = place.Root() / "hotsync";
            MakeFolder(root / "alice");
            MakeFolder(place.Root() / "jhome/.jpilot");
            // The rc names the jpilot user "alice", so both back ends queue for the same user
            // name.
            WriteText(place.Root() / "jhome/.jpilot/jpilot.rc", "user alice\n");
            const std::string choice = std::string(backEnd) == "folder" ? "folder:" + root.string()
                                                                         : "jpilot:" + (place.Root() / "jhome").string();
            const auto aide = OpenWithEnvironment(choice);
            for (const Step& step : c.steps) {
                const fs::path source = place.Root() / step.file;
                MakeFolder(source.parent_path());
                WriteDatabase(source, step.title, step.fill);
                const QueueResult result = aide->Queue("alice", source.string());
                // On failure the message shows where the queueing failed and why.
                ASSERT_TRUE(result.queued) << result.FailureText();
                EXPECT_EQ(NamesOf(result.replaced), step.replaced);
            }
            const QueueListing listing = aide->ListQueued("alice");
            EXPECT_EQ(listing.problem, "");
            EXPECT_EQ(NamesOf(listing), c.queued);
            // The last file queued is what the queue holds under its name.
            const Step& last = c.steps.back();
            // Matched by DatabaseNameKey, the same key that made case-differing titles replace
            // each other, since the listed name may differ in case from the last step's title.
            const auto found = std::find_if(listing.files.begin(), listing.files.end(), [&last](const QueuedFile& file) {
                return DatabaseNameKey(file.databaseName) == DatabaseNameKey(last.title);
            });
            ASSERT_NE(found, listing.files.end());
            // The queued entry must hold the last step's bytes, not an earlier step's.
            EXPECT_EQ(ReadText(found->path), ReadText(place.Root() / last.file));
        }
    }
}

// Queueing the very same file again replaces nothing: J-Pilot's list already holds its
// path, and the folder's copy already holds its bytes. Changed bytes do replace.
TEST_F(InstallAideTest, QueueingTheSameFileAgainReplacesNothing)
{
    // The same steps run on both back ends, each in a fresh folder.
    for (const char* backEnd : {"folder", "jpilot"}) {
        SCOPED_TRACE(backEnd);
        const TempDir place;
        MakeFolder(place.Root() / "hotsync/alice");
        MakeFolder(place.Root() / "jhome/.jpilot");
        WriteText(place.Root() / "jhome/.jpilot/jpilot.rc", "user alice\n");
        const auto aide = OpenWithEnvironment(std::string(backEnd) == "folder"
                                                  ? "folder:" + (place.Root() / "hotsync").string()
                                                  : "jpilot:" + (place.Root() / "jhome").string());
        const fs::path source = place.Root() / "IMG.pdb";
        WriteDatabase(source, "IMG", 1);
        ASSERT_TRUE(aide->Queue("alice", source.string()).queued);
        const QueueResult again = aide->Queue("alice", source.string());
        ASSERT_TRUE(again.queued);
        // The second Queue of unchanged bytes reports nothing replaced on either back end.
        EXPECT_TRUE(again.replaced.empty());
        // J-Pilot's entry is the source itself; the folder's is a copy, another file.
        EXPECT_EQ(aide->FindQueued("alice", "IMG", source.string()).has_value(), std::string(backEnd) == "folder");
        EXPECT_EQ(aide->ListQueued("alice").files.size(), 1u);
        // Only the folder copy holds bytes of its own, so only there does rewriting the source
        // with fill 2 lead to a reported replacement.
        if (std::string(backEnd) == "folder") {
            WriteDatabase(source, "IMG", 2);
            EXPECT_EQ(NamesOf(aide->Queue("alice", source.string()).replaced), std::vector<std::string>{"IMG"});
        }
    }
}

// A listing gives each entry's database name, file, size and date; a file that is not a
// database is listed by its file; J-Pilot's entry whose file is gone has size -1.
TEST_F(InstallAideTest, ListQueuedDescribesEachEntry)
{
    const fs::path root = Work("hotsync");
    MakeFolder(root / "alice");
    // Beach.pdb is a database, notes.txt plain text, and the hidden file a leftover that the
    // listing must skip.
    WriteDatabase(root / "alice/Beach.pdb", "Beach");
    WriteText(root / "alice/notes.txt", "plain");
    WriteText(root / "alice/.hidden-temporary", "x");
    const auto folder = OpenWithEnvironment("folder:" + root.string());
    const QueueListing listing = folder->ListQueued("alice");
    ASSERT_EQ(listing.files.size(), 2u);
    // The entry that is no database comes first and has an empty database name.
    EXPECT_EQ(listing.files[0].databaseName, "");
    EXPECT_EQ(listing.files[0].path, (root / "alice/notes.txt").string());
    // "plain" is five bytes long.
    EXPECT_EQ(listing.files[0].size, 5);
    EXPECT_EQ(listing.files[1].databaseName, "Beach");
    EXPECT_EQ(listing.files[1].path, (root / "alice/Beach.pdb").string());
    EXPECT_EQ(listing.files[1].size, static_cast<std::int64_t>(fs::file_size(root / "alice/Beach.pdb")));
    struct stat status {};
    ASSERT_EQ(::stat((root / "alice/Beach.pdb").c_str(), &status), 0);
    // The date is compared with stat's st_mtime, in whole seconds.
    EXPECT_EQ(listing.files[1].modified, static_cast<std::int64_t>(status.st_mtime));
    // A user with no folder gives an empty listing.
    EXPECT_TRUE(folder->ListQueued("nobody").files.empty());

    const fs::path home = Work("jhome");
    MakeFolder(home / ".jpilot");
    WriteDatabase(Work("Caf\xC3\xA9.pdb"), "Caf\xC3\xA9");
    // The list mixes a "\r\n" line ending, a path to a missing file and a blank line; only the two
    // paths become entries.
    WriteText(home / ".jpilot/jpilot.install", Work("Caf\xC3\xA9.pdb").string() + "\r\n" + Work("gone.pdb").string() + "\n\n");
    const auto jpilot = OpenWithEnvironment("jpilot:" + home.string());
    const QueueListing listed = jpilot->ListQueued("J-Pilot");
    ASSERT_EQ(listed.files.size(), 2u);
    EXPECT_EQ(listed.files[0].databaseName, "");
    // The missing file comes first, with no database name and size -1.
    EXPECT_EQ(listed.files[0].size, -1);
    EXPECT_EQ(listed.files[1].databaseName, "Caf\xC3\xA9");
    EXPECT_EQ(listed.files[1].path, Work("Caf\xC3\xA9.pdb").string());
}

// Withdrawing takes entries out by database name (or a file's own name): the folder's
// copies are deleted, J-Pilot's lines dropped with the files left where they are.
TEST_F(InstallAideTest, WithdrawTakesEntriesOutByName)
{
    const fs::path root = Work("hotsync");
    MakeFolder(root / "alice");
    WriteDatabase(root / "alice/Beach.pdb", "Beach");
    WriteDatabase(root / "alice/Hills.pdb", "Hills");
    WriteText(root / "alice/notes.txt", "plain");
    const auto folder = OpenWithEnvironment("folder:" + root.string());
    // "beach" matches the title Beach regardless of case, "notes.txt" matches a file by its own
    // name, and "Sea" matches nothing.
    const WithdrawResult fromFolder = folder->Withdraw("alice", {"beach", "notes.txt", "Sea"});
    // The entry for notes.txt is no database, so its name is empty.
    EXPECT_EQ(NamesOf(fromFolder.withdrawn), (std::vector<std::string>{"Beach", ""}));
    EXPECT_EQ(fromFolder.notQueued, std::vector<std::string>{"Sea"});
    EXPECT_EQ(fromFolder.problem, "");
    EXPECT_EQ(FilesBelow(root), (std::vector<std::string>{"alice", "alice/Hills.pdb"}));

    const fs::path home = Work("jhome");
    MakeFolder(home / ".jpilot");
    WriteDatabase(Work("beach.pdb"), "Beach");
    WriteDatabase(Work("hills.pdb"), "Hills");
    // The "/app.prc" line names no file here; it must survive the rewrite untouched.
    WriteText(home / ".jpilot/jpilot.install", "/app.prc\n" + Work("beach.pdb").string() + "\n" + Work("hills.pdb").string() + "\n");
    const auto jpilot = OpenWithEnvironment("jpilot:" + home.string());
    const WithdrawResult fromList = jpilot->Withdraw("J-Pilot", {"Hills", "Sea"});
    EXPECT_EQ(NamesOf(fromList.withdrawn), std::vector<std::string>{"Hills"});
    EXPECT_EQ(fromList.notQueued, std::vector<std::string>{"Sea"});
    // Only the Hills line is dropped; the order of the other lines is kept.
    EXPECT_EQ(ReadText(home / ".jpilot/jpilot.install"), "/app.prc\n" + Work("beach.pdb").string() + "\n");
    // Withdrawing from the list leaves the database file itself in place.
    EXPECT_TRUE(fs::exists(Work("hills.pdb")));
    // Nothing found: the list is not rewritten.
    EXPECT_EQ(jpilot->Withdraw("J-Pilot", {"Sea"}).notQueued, std::vector<std::string>{"Sea"});
    EXPECT_EQ(ReadText(home / ".jpilot/jpilot.install"), "/app.prc\n" + Work("beach.pdb").string() + "\n");
}

// A failure names where it happened and the system's reason, and leaves the queue as it was.
TEST_F(InstallAideTest, QueueFailuresNameTheFolderAndTheReason)
{
    const fs::path root = Work("hotsync");
    MakeFolder(root / "alice");
    WriteDatabase(Work("IMG.pdb"), "IMG");
    // A folder where the copy goes.
    MakeFolder(root / "alice/IMG.pdb");
    const auto folder = OpenWithEnvironment("folder:" + root.string());
    const QueueResult blocked = folder->Queue("alice", Work("IMG.pdb").string());
    EXPECT_FALSE(blocked.queued);
    // The failure text is the target path and the system's reason for EISDIR.
    EXPECT_EQ(blocked.FailureText(), (root / "alice/IMG.pdb").string() + ": " + std::strerror(EISDIR));
    // The blocked target stays blocked, so a second attempt is refused as well.
    EXPECT_FALSE(folder->Queue("alice", Work("IMG.pdb").string()).queued);
    // The user's folder went away after the aide was opened.
    fs::remove_all(root / "alice");
    // The user's folder was removed after opening, so the failure names that folder and ENOENT.
    EXPECT_EQ(folder->Queue("alice", Work("IMG.pdb").string()).FailureText(),
              (root / "alice").string() + ": " + std::strerror(ENOENT));
    // A name that never was a user gives the root and a message of its own rather than a system
    // error.
    EXPECT_EQ(folder->Queue("bob", Work("IMG.pdb").string()).FailureText(), root.string() + ": no HotSync user 'bob'");
    MakeFolder(root / "alice");
    EXPECT_EQ(folder->Queue("alice", Work("gone.pdb").string()).FailureText(),
              Work("gone.pdb").string() + ": " + std::strerror(ENOENT));
    // The work root is a folder, so it is refused as no regular file.
    EXPECT_EQ(folder->Queue("alice", Work().string()).FailureText(),
              Work().string() + ": not a regular file (a FIFO, a device or a folder)");
    // None of the refused calls left anything in the user's folder.
    EXPECT_EQ(FilesBelow(root / "alice"), std::vector<std::string>{});

    const fs::path home = Work("jhome");
    // The install list path is made a folder, so it cannot be read or written as a list.
    MakeFolder(home / ".jpilot/jpilot.install");
    const auto jpilot = OpenWithEnvironment("jpilot:" + home.string());
    const QueueResult unreadable = jpilot->Queue("J-Pilot", Work("IMG.pdb").string());
    EXPECT_FALSE(unreadable.queued);
    EXPECT_EQ(unreadable.where, (home / ".jpilot/jpilot.install").string());
    // The reason comes from the system, so only its presence is checked, not its wording.
    EXPECT_FALSE(unreadable.reason.empty());
}

TEST_F(InstallAideTest, AMissingHotSyncFolderIsNamedAsSuch)
{
    EXPECT_EQ(MissingHotSyncFolderText("/media/card/HotSync"),
              "The HotSync folder /media/card/HotSync is not there (is the memory card mounted?)");
    const auto missing = OpenWithEnvironment("folder:" + Work("card").string());
    // LocationExists gives 0 for a missing folder and 1 once it is there; the none aide has no
    // folder to miss and gives 1.
    EXPECT_EQ(missing->LocationExists(), 0);
    MakeFolder(Work("card"));
    EXPECT_EQ(OpenWithEnvironment("folder:" + Work("card").string())->LocationExists(), 1);
    EXPECT_EQ(OpenWithEnvironment("none")->LocationExists(), 1);
}

// A file whose first bytes hold a zero within 32 is no database for that: a picture in a
// user's folder is listed as no database, and its first bytes name nothing to withdraw.
TEST_F(InstallAideTest, APictureInTheQueueIsNoDatabase)
{
    // A 16 by 16 grayscale PNG (colour type 0) with 256 samples, one per pixel, in a varying
    // pattern.
    PngImage picture;
    picture.width = 16;
    picture.height = 16;
    picture.colorType = 0;
    for (int i = 0; i < 256; ++i)
        picture.samples.push_back(static_cast<std::uint16_t>((i * 37) % 256));
    const std::vector<std::uint8_t> png = EncodePng(picture);
    // The picture must be longer than a database header, so its first bytes are read as a whole
    // header and still must not pass as one.
    ASSERT_GT(png.size(), static_cast<std::size_t>(kDatabaseHeaderBytes));
    const fs::path root = Work("hotsync");
    MakeFolder(root / "alice");
    WriteText(root / "alice/photo.png", std::string(png.begin(), png.end()));
    // A database header cut short of its record list, and one whose record lies past the end.
    std::vector<std::uint8_t> database = BuildImageDatabase(std::vector<std::uint8_t>(60, 1), "Cut", 0);
    // The header plus four bytes stops short of the record list.
    WriteText(root / "alice/cut.pdb", std::string(database.begin(), database.begin() + kDatabaseHeaderBytes + 4));
    database[kDatabaseHeaderBytes] = 0x7F;
    // The full database with the first byte after its header changed, then written as far.pdb.
    WriteText(root / "alice/far.pdb", std::string(database.begin(), database.end()));
    WriteDatabase(root / "alice/Beach.pdb", "Beach");

    const auto aide = OpenWithEnvironment("folder:" + root.string());
    const QueueListing listing = aide->ListQueued("alice");
    // Four files are listed, but only Beach.pdb gives a database name.
    ASSERT_EQ(listing.files.size(), 4u);
    for (const QueuedFile& file : listing.files) {
        SCOPED_TRACE(file.path);
        EXPECT_EQ(file.databaseName, fs::path(file.path).filename() == "Beach.pdb" ? "Beach" : "");
    }
    // Neither the picture's first bytes nor the titles of the two broken files may match anything,
    // so all three names come back as not queued and the picture stays.
    const WithdrawResult withdrawn = aide->Withdraw("alice", {"\x89PNG\r\n\x1a\n", "Cut", "Far"});
    EXPECT_TRUE(withdrawn.withdrawn.empty());
    EXPECT_EQ(withdrawn.notQueued.size(), 3u);
    EXPECT_TRUE(fs::exists(root / "alice/photo.png"));
}

namespace {

// Bytes this process has read through system calls so far.
std::int64_t BytesReadSoFar()
{
    // Lines of /proc/self/io read as key/value pairs; rchar counts bytes passed through read
    // system calls, cached or not.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = -1;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    // -1 when the file is missing or holds no rchar line, which the caller turns into a skip.
    return -1;
}

}  // namespace

// A queued file is looked at by its header: a huge file in the queue whose header names
// the database being queued is replaced without being read whole.
TEST_F(InstallAideTest, AHugeQueuedFileIsNotReadWhole)
{
    const fs::path root = Work("hotsync");
    MakeFolder(root / "alice");
    const fs::path huge = root / "alice/IMG.pdb";
    WriteDatabase(huge, "IMG", 1);
    // 300 << 20 = 314572800 bytes; resize_file extends the file sparsely, so reading it whole
    // would show up in rchar without filling the disk.
    fs::resize_file(huge, std::uintmax_t{300} << 20);  // sparse: no disk is used
    // The new source has the same title, so it must replace the huge copy.
    WriteDatabase(Work("IMG.pdb"), "IMG", 2);
    const auto aide = OpenWithEnvironment("folder:" + root.string());
    // The counter is sampled before the skip check so that only the Queue call falls between the
    // two samples.
    const std::int64_t before = BytesReadSoFar();
    if (before < 0)
        GTEST_SKIP() << "/proc/self/io cannot be read";
    const QueueResult result = aide->Queue("alice", Work("IMG.pdb").string());
    const std::int64_t read = BytesReadSoFar() - before;
    ASSERT_TRUE(result.queued) << result.FailureText();
    EXPECT_EQ(ReadText(huge), ReadText(Work("IMG.pdb")));
    // The span also counts reading the new source, so the bound is the largest database file
    // allowed rather than just a header.
    EXPECT_LT(read, kMaxImageDatabaseFileBytes);
}
