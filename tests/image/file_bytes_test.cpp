#include "image/file_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "image/file_handle.h"
#include "image/picture_source.h"
#include "support/fixtures/picture_writers.h"
#include "support/test_env.h"

namespace {

std::vector<std::uint8_t> Counting(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
}

}  // namespace

// Sizes around the bound and around the read's pieces (64 KiB), both ways of treating a
// longer file, and a read that starts past the first byte.
TEST(ReadBoundedFile, ReadsUpToTheBoundAndRefusesOrCutsBeyondIt)
{
    struct Case {
        const char* name;
        std::size_t size;
        std::int64_t bound;
        BeyondBound beyond;
        long start;
        BoundedRead expected;
        std::size_t kept;  // bytes from `start` in `out` when read
    };
    const std::vector<Case> cases = {
        {"empty", 0, 10, BeyondBound::kRefuse, 0, BoundedRead::kRead, 0},
        {"below", 9, 10, BeyondBound::kRefuse, 0, BoundedRead::kRead, 9},
        {"exactly the bound", 10, 10, BeyondBound::kRefuse, 0, BoundedRead::kRead, 10},
        {"one past, refused", 11, 10, BeyondBound::kRefuse, 0, BoundedRead::kTooLong, 0},
        {"one past, cut", 11, 10, BeyondBound::kCut, 0, BoundedRead::kRead, 10},
        {"a zero bound", 1, 0, BeyondBound::kRefuse, 0, BoundedRead::kTooLong, 0},
        {"exactly one piece", 65536, 65536, BeyondBound::kRefuse, 0, BoundedRead::kRead, 65536},
        {"several pieces", 200000, 1 << 20, BeyondBound::kRefuse, 0, BoundedRead::kRead, 200000},
        {"cut inside the second piece", 200000, 70000, BeyondBound::kCut, 0, BoundedRead::kRead, 70000},
        {"from the middle, what is left fits", 20, 10, BeyondBound::kRefuse, 10, BoundedRead::kRead, 10},
        {"from the middle, too much left", 21, 10, BeyondBound::kRefuse, 10, BoundedRead::kTooLong, 0},
    };
    const TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path("file");
        const std::vector<std::uint8_t> bytes = Counting(c.size);
        WriteBytes(path, bytes);
        const FilePtr file(std::fopen(path.c_str(), "rb"));
        ASSERT_TRUE(file);
        ASSERT_EQ(std::fseek(file.get(), c.start, SEEK_SET), 0);
        std::vector<std::uint8_t> out = {0xEE};  // untouched unless read
        EXPECT_EQ(ReadBoundedFile(file.get(), c.bound, c.beyond, out), c.expected);
        if (c.expected == BoundedRead::kRead)
            EXPECT_EQ(out, std::vector<std::uint8_t>(bytes.begin() + c.start, bytes.begin() + c.start +
                                                                                   static_cast<long>(c.kept)));
        else
            EXPECT_EQ(out, std::vector<std::uint8_t>{0xEE});
        // A cut read leaves the file right after what it delivered, so a second read goes on from there.
        if (c.beyond == BeyondBound::kCut && c.expected == BoundedRead::kRead && c.kept < c.size) {
            std::vector<std::uint8_t> rest;
            ASSERT_EQ(ReadBoundedFile(file.get(), 1, BeyondBound::kCut, rest), BoundedRead::kRead);
            EXPECT_EQ(rest, std::vector<std::uint8_t>{bytes[static_cast<std::size_t>(c.start) + c.kept]});
        }
    }
}

// A file that does not tell its size (a pipe) is held to the bound as it is read.
TEST(ReadBoundedFile, HoldsAPipeToTheBound)
{
    for (const BeyondBound beyond : {BeyondBound::kRefuse, BeyondBound::kCut}) {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(::popen("head -c 300000 /dev/zero", "r"), ::pclose);
        ASSERT_TRUE(pipe);
        std::vector<std::uint8_t> out;
        const BoundedRead read = ReadBoundedFile(pipe.get(), 100000, beyond, out);
        if (beyond == BeyondBound::kRefuse) {
            EXPECT_EQ(read, BoundedRead::kTooLong);
            EXPECT_TRUE(out.empty());
        } else {
            EXPECT_EQ(read, BoundedRead::kRead);
            EXPECT_EQ(out.size(), 100000u);
        }
        // Let the writer go before the stream is closed.
        std::vector<std::uint8_t> rest(65536);
        while (std::fread(rest.data(), 1, rest.size(), pipe.get()) > 0) {
        }
    }
}
