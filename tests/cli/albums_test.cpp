#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_support.h"
#include "convert/palm_database.h"
#include "support/fixtures/image_writers.h"

// A person's album across runs: folders of pictures converted again and again, queued for
// one HotSync user. The same command run twice gives the same files and the same queue; a
// picture keeps its database name; another picture of the same name never takes it.

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Every file below `root` with its bytes, by its path relative to `root`.
std::map<std::string, Bytes> Snapshot(const fs::path& root)
{
    std::map<std::string, Bytes> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).generic_string()] = ReadBytes(entry.path().string());
    }
    return files;
}

// The database names of the files in a user's folder, sorted.
std::vector<std::string> QueuedNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        PalmDatabase database;
        ImageRecord record;
        if (ReadImageDatabase(entry.path().string(), database, record))
            names.push_back(database.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A small picture of its own for each seed, so that two files of one name differ.
Bytes Photo(int seed)
{
    return GrayBmp(24, 16, [seed](int x, int y) { return static_cast<std::uint8_t>(x * 9 + y * 5 + seed * 37); });
}

class Album : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv data{"XDG_DATA_HOME", dir.Path("data").c_str()};
    ScopedEnv config{"XDG_CONFIG_HOME", dir.Path("config").c_str()};
    ScopedEnv aide{"QUILLMARK_INSTALL_AIDE", ("folder:" + dir.Path("hotsync")).c_str()};
    ScopedEnv epoch{"SOURCE_DATE_EPOCH", "1700000000"};
    const std::string user = "Zo\xC3\xAB M\xC3\xBCller";

    void SetUp() override
    {
        fs::create_directories(dir.Root() / "hotsync" / user);
        fs::create_directories(dir.Root() / "camera");
        fs::create_directories(dir.Root() / "phone");
    }
    fs::path UserFolder() const { return dir.Root() / "hotsync" / user; }
};

}  // namespace

TEST_F(Album, TheTwoFolderRunTwiceGivesTheSameFilesAndQueue)
{
    for (int i = 1; i <= 3; ++i) {
        WriteBytes(dir.Path("camera/IMG_000" + std::to_string(i) + ".bmp"), Photo(i));
        WriteBytes(dir.Path("phone/IMG_000" + std::to_string(i) + ".bmp"), Photo(10 + i));
    }
    const std::vector<std::string> args = {"convert", "--install", user, dir.Path("camera"), dir.Path("phone")};
    const CliResult first = RunCli(args);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::map<std::string, Bytes> afterFirst = Snapshot(dir.Root() / "hotsync");
    const std::map<std::string, Bytes> picturesFirst = Snapshot(dir.Root() / "camera");
    EXPECT_EQ(QueuedNames(UserFolder()), (std::vector<std::string>{"IMG_0001", "IMG_0001 2", "IMG_0002",
                                                                    "IMG_0002 2", "IMG_0003", "IMG_0003 2"}));

    const CliResult second = RunCli(args);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.err, "");
    // The first run's databases are its pictures' results, not pictures of their own.
    EXPECT_NE(second.out.find(dir.Path("camera/IMG_0001.pdb") + ": the result of " + dir.Path("camera/IMG_0001.bmp") +
                              ", replaced"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(Snapshot(dir.Root() / "hotsync"), afterFirst);
    EXPECT_EQ(Snapshot(dir.Root() / "camera"), picturesFirst);
}

TEST_F(Album, AnotherPictureOfTheSameNameNeverTakesAQueuedName)
{
    WriteBytes(dir.Path("camera/IMG_0001.bmp"), Photo(1));
    WriteBytes(dir.Path("phone/IMG_0001.bmp"), Photo(2));
    const CliResult camera = RunCli({"convert", "--install", user, dir.Path("camera/IMG_0001.bmp")});
    ASSERT_EQ(camera.exitCode, 0) << camera.err;
    const CliResult phone = RunCli({"convert", "--install", user, dir.Path("phone/IMG_0001.bmp")});
    ASSERT_EQ(phone.exitCode, 0) << phone.err;
    EXPECT_NE(phone.out.find("renamed \"IMG_0001 2\": \"IMG_0001\" is taken"), std::string::npos) << phone.out;
    EXPECT_EQ(phone.out.find("replacing"), std::string::npos) << phone.out;
    EXPECT_EQ(QueuedNames(UserFolder()), (std::vector<std::string>{"IMG_0001", "IMG_0001 2"}));

    // Still so once both left the queue for the handheld: a third picture of the name
    // takes neither, and the phone's picture, edited where it stands, keeps its own.
    fs::remove_all(UserFolder());
    fs::create_directories(UserFolder());
    fs::create_directories(dir.Root() / "scans");
    WriteBytes(dir.Path("scans/IMG_0001.bmp"), Photo(3));
    WriteBytes(dir.Path("phone/IMG_0001.bmp"), Photo(4));
    const CliResult later =
        RunCli({"convert", "--install", user, dir.Path("scans/IMG_0001.bmp"), dir.Path("phone/IMG_0001.bmp")});
    ASSERT_EQ(later.exitCode, 0) << later.err;
    EXPECT_EQ(QueuedNames(UserFolder()), (std::vector<std::string>{"IMG_0001 2", "IMG_0001 3"}));
    EXPECT_NE(later.out.find("renamed \"IMG_0001 3\": \"IMG_0001\" is taken"), std::string::npos) << later.out;

    // The queue says where each database came from.
    const CliResult listed = RunCli({"queue", "--user", user});
    EXPECT_NE(listed.out.find("from " + dir.Path("phone/IMG_0001.bmp")), std::string::npos) << listed.out;
}

TEST_F(Album, TheSamePictureQueuedAgainReplacesItsOwnDatabase)
{
    WriteBytes(dir.Path("camera/IMG_0001.bmp"), Photo(1));
    WriteBytes(dir.Path("phone/IMG_0001.bmp"), Photo(2));
    ASSERT_EQ(RunCli({"convert", "--install", user, dir.Path("camera/IMG_0001.bmp")}).exitCode, 0);
    ASSERT_EQ(RunCli({"convert", "--install", user, dir.Path("phone/IMG_0001.bmp")}).exitCode, 0);
    // The phone's picture, moved, is still known by its content and keeps "IMG_0001 2".
    fs::rename(dir.Path("phone/IMG_0001.bmp"), dir.Path("phone/moved.bmp"));
    const CliResult again =
        RunCli({"convert", "--install", user, "--gamma", "1.5", "--title", "IMG_0001", dir.Path("phone/moved.bmp")});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("queued for " + user + ", replacing the queued \"IMG_0001 2\""), std::string::npos)
        << again.out;
    EXPECT_EQ(QueuedNames(UserFolder()), (std::vector<std::string>{"IMG_0001", "IMG_0001 2"}));
    EXPECT_EQ(ReadBytes((UserFolder() / "IMG_0001 2.pdb").string()), ReadBytes(dir.Path("phone/moved.pdb")));
}

// A folder stands for the pictures directly inside it, as in the dialog.
TEST_F(Album, AFolderIsItsPictures)
{
    fs::create_directories(dir.Root() / "camera/thumbs");
    WriteBytes(dir.Path("camera/b.bmp"), Photo(1));
    WriteBytes(dir.Path("camera/A.bmp"), Photo(2));
    WriteBytes(dir.Path("camera/thumbs/c.bmp"), Photo(3));
    const CliResult run = RunCli({"convert", dir.Path("camera")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find(dir.Path("camera/A.bmp") + " -> "), 0u) << run.out;
    EXPECT_NE(run.out.find(dir.Path("camera/b.bmp") + " -> "), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(dir.Path("camera/thumbs/c.pdb")));
    const CliResult empty = RunCli({"convert", dir.Path("phone")});
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_NE(empty.err.find("no input picture given"), std::string::npos) << empty.err;
}

TEST_F(Album, AutoHalftoningSaysWhatItChose)
{
    WriteBytes(dir.Path("icon.bmp"), GrayBmp(48, 32, [](int x, int y) { return static_cast<std::uint8_t>(x < 20 ? 0 : y < 10 ? 255 : 128); }));
    WriteBytes(dir.Path("photo.jpg"), EncodeJpeg(96, 64, JpegColour::Gray, [] {
                   Bytes samples;
                   for (int y = 0; y < 64; ++y)
                       for (int x = 0; x < 96; ++x)
                           samples.push_back(static_cast<std::uint8_t>(40 + x + y + (x * 7919 + y * 104729) % 13));
                   return samples;
               }()));
    const CliResult run = RunCli({"convert", "--dither", "auto", dir.Path("icon.bmp"), dir.Path("photo.jpg")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("icon.pdb (auto chose none: a drawing"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("photo.pdb (auto chose diffusion: a photo"), std::string::npos) << run.out;
}
