#include "image/picture_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fixtures/picture_writers.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Counting(std::size_t count)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

// Everything from the file's current position to its end.
Bytes Rest(std::FILE* file)
{
    Bytes out;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
        out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

}  // namespace

// The head a sniffer sees, the size a budget is counted by, and the descriptor every reader
// reads from its first byte, however far an earlier reader went.
TEST(PictureSource, ARegularFileIsOpenWithItsHeadAndSize)
{
    const TempDir dir;
    struct Case { const char* name; std::size_t bytes; };
    const Case cases[] = {
        {"empty", 0},
        {"shorter than the head", 10},
        {"exactly the head", kSignatureBytes},
        {"longer than the head", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path("picture.bin");
        const Bytes bytes = Counting(c.bytes);
        WriteBytes(path, bytes);
        CPictureSource source(path);
        ASSERT_TRUE(source.IsOpen());
        EXPECT_EQ(source.OpenError(), 0);
        EXPECT_EQ(source.Path(), path);
        EXPECT_EQ(source.Size(), static_cast<std::int64_t>(c.bytes));
        const std::size_t headBytes = std::min(c.bytes, kSignatureBytes);
        EXPECT_EQ(Bytes(source.Head().begin(), source.Head().end()), Bytes(bytes.begin(), bytes.begin() + headBytes));
        // A reader that read to the end, and one that read a little: the next starts afresh.
        std::FILE* file = source.Rewound();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(Rest(file), bytes);
        EXPECT_NE(std::feof(file), 0);
        file = source.Rewound();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::feof(file), 0);
        (void)std::fgetc(file);
        EXPECT_EQ(Rest(source.Rewound()), bytes);
    }
}

// What the source opened is what every reader reads, even when the name is given to
// another file after the open, as a writer replacing it by a rename would.
TEST(PictureSource, ReadsTheFileItOpenedWhateverTheNameBecomes)
{
    const TempDir dir;
    const std::string path = dir.Path("picture.png");
    const Bytes first = Counting(200);
    WriteBytes(path, first);
    CPictureSource source(path);
    ASSERT_TRUE(source.IsOpen());
    WriteBytes(dir.Path("other.png"), Bytes(50, 0xEE));
    ASSERT_EQ(std::rename(dir.Path("other.png").c_str(), path.c_str()), 0);
    EXPECT_EQ(source.Size(), 200);
    EXPECT_EQ(Rest(source.Rewound()), first);
}

// Only a regular file is kept: anything else is neither waited on nor read, and a source
// that is not open has no head, no size and no descriptor.
TEST(PictureSource, AnythingButARegularFileIsNotOpen)
{
    const TempDir dir;
    const std::string fifo = dir.Path("stream.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.Path("folder.png");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string linked = dir.Path("link.png");
    ASSERT_EQ(symlink(fifo.c_str(), linked.c_str()), 0);
    struct Case { std::string path; int error; };
    const std::vector<Case> cases = {
        {dir.Path("missing.png"), ENOENT},
        {fifo, EINVAL},
        {linked, EINVAL},
        {folder, EINVAL},
        {"/dev/null", EINVAL},
        {"/dev/zero", EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CPictureSource source(c.path);
        EXPECT_FALSE(source.IsOpen());
        EXPECT_EQ(source.OpenError(), c.error);
        EXPECT_EQ(source.Size(), -1);
        EXPECT_TRUE(source.Head().empty());
        EXPECT_EQ(source.Rewound(), nullptr);
    }
}
