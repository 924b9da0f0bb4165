#include "convert/file_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fixtures/picture_writers.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Runs the cases from inside the test folder, so relative spellings mean something, and
// goes back on every path out.
class CWorkingFolder {
public:
    explicit CWorkingFolder(const fs::path& folder) : previous(fs::current_path()) { fs::current_path(folder); }
    ~CWorkingFolder() { fs::current_path(previous); }
    CWorkingFolder(const CWorkingFolder&) = delete;
    CWorkingFolder& operator=(const CWorkingFolder&) = delete;

private:
    fs::path previous;
};

}  // namespace

TEST(FileIdentity, TellsWhenTwoSpellingsNameOneFile)
{
    const TempDir dir;
    const CWorkingFolder inside(dir.Root());
    const std::string here = fs::current_path().string();
    fs::create_directory("sub");
    fs::create_directory("real");
    fs::create_directory_symlink("real", "alias");
    WriteBytes("a.png", {1});
    WriteBytes("b.png", {1});
    WriteBytes("real/c.pdb", {2});
    fs::create_hard_link("a.png", "hard.png");
    fs::create_symlink("a.png", "soft.png");
    fs::create_symlink("nowhere.pdb", "dangling.pdb");
    struct Case { const char* first; std::string second; bool same; };
    const Case cases[] = {
        {"a.png", "./a.png", true},
        {"a.png", here + "/a.png", true},
        {"a.png", "sub/../a.png", true},
        {"a.png", "hard.png", true},
        {"a.png", "soft.png", true},
        {"real/c.pdb", "alias/c.pdb", true},
        {"a.png", "b.png", false},  // equal content is not the same file
        {"a.png", "a.pdb", false},
        // Files still to be written meet by their normalised absolute path.
        {"new.pdb", "./new.pdb", true},
        {"new.pdb", here + "/sub/../new.pdb", true},
        {"new.pdb", "sub/new.pdb", false},
        {"real/new.pdb", "alias/new.pdb", true},
        {"real/new.pdb", "alias/./../real/new.pdb", true},
        {"missing/x.pdb", "missing/../missing/x.pdb", true},
        // A dangling link and a missing file are compared as the paths written.
        {"dangling.pdb", "nowhere.pdb", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " vs " + c.second);
        EXPECT_EQ(SameFile(c.first, c.second), c.same ? 1 : 0);
        EXPECT_EQ(SameFile(c.second, c.first), c.same ? 1 : 0);
    }
}

TEST(FileIdentity, IdentityKeysFindClashesInASet)
{
    const TempDir dir;
    WriteBytes(dir.Path("a.pdb"), {1});
    fs::create_directory(dir.Path("sub"));
    const FileIdentity existing = IdentifyFile(dir.Path("a.pdb"));
    EXPECT_TRUE(existing.exists);
    EXPECT_TRUE(existing.path.empty());
    EXPECT_EQ(existing, IdentifyFile(dir.Path("sub/../a.pdb")));
    const FileIdentity missing = IdentifyFile(dir.Path("b.pdb"));
    EXPECT_FALSE(missing.exists);
    EXPECT_EQ(missing.path, (fs::canonical(dir.Root()) / "b.pdb").string());
    EXPECT_NE(existing, missing);
    EXPECT_TRUE(existing < missing || missing < existing);  // a strict order for std::set
}
