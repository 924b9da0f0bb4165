/*
 * Checks the GIF reader CGifImage and its LZW decoder CGifDecoder against files built by MakeGif
 * from a GifLayout. Helpers build a one-image layout, make repeatable pseudo-random pixels and
 * read a picture back top row first, to compare it with the pixels given to the layout. The tests
 * cover decoding at several code sizes, the palette built from the colour table and the
 * transparent index, interlaced row order, damaged and cut data, the structural checks and size
 * limits, a second read that must drop the first read's state, the first frame of an animation,
 * parallel reads, partial reads and the header walk. The decoder tests feed raw code streams to a
 * sink that records or refuses rows.
 */
#include "image/gif_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "convert/picture_load.h"
#include "image/file_reader.h"
#include "image/gif_lzw.h"
#include "image/picture_source.h"
#include "image/image_object.h"
#include "image/palette.h"
#include "support/fixtures/picture_writers.h"
#include "support/read_file.h"
#include "support/test_env.h"

namespace {

// A simple picture: one image filling the screen, global table of `colours` grays.
GifLayout SimpleGif(int width, int height, const std::vector<std::uint8_t>& pixels, int colours = 256)
{
    // The screen and the single image share one size. Callers change the image's fields afterwards
    // where they need the two to differ.
    GifLayout layout;
    layout.width = width;
    layout.height = height;
    // Entry i is (v, 255 - v, v / 2), with v spread evenly over 0..255. For 4 colours, v is 0, 85,
    // 170 and 255. colours must be at least 2, or the division is by zero.
    for (int i = 0; i < colours; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 255 / (colours - 1));
        layout.globalTable.push_back({v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 2)});
    }
    GifImageLayout image;
    image.width = width;
    image.height = height;
    image.pixels = pixels;
    layout.images.push_back(image);
    return layout;
}

// A linear congruential sequence, so the same seed always gives the same pixels, each in
// 0..colours - 1.
std::vector<std::uint8_t> Noise(int count, int colours, unsigned seed)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
    unsigned state = seed;
    for (std::uint8_t& p : out) {
        state = state * 1103515245u + 12345u;
        // Unsigned arithmetic wraps modulo 2^32, and the value is taken from bit 16 up.
        p = static_cast<std::uint8_t>((state >> 16) % static_cast<unsigned>(colours));
    }
    return out;
}

// The picture's pixels top row first, as GetIndex gives them.
std::vector<std::uint8_t> PixelsTopDown(const CImageImpl& picture)
{
    std::vector<std::uint8_t> out;
    for (int row = 0; row < picture.GetHeight(); ++row) {
        for (int x = 0; x < picture.GetWidth(); ++x)
            out.push_back(static_cast<std::uint8_t>(picture.GetIndex(x, picture.GetHeight() - 1 - row)));
    }
    return out;
}

// Every call overwrites the same file, so each read sees only the bytes just given.
int ReadGif(CGifImage& picture, const TempDir& dir, const std::vector<std::uint8_t>& bytes)
{
    const std::string path = dir.Path("picture.gif");
    WriteBytes(path, bytes);
    return ReadFile(picture, path);
}

// The cases cover the smallest code size with two colours, a run long enough to produce codes for
// strings still being built, a table that fills and is cleared or kept full, a 9-bit minimum and a
// width past 32767. Each is read as both 87a and 89a, and the picture is 8-bit with colour type 3
// whatever the table size.
TEST(GifImage, DecodesWhatAnEncoderWrote)
{
    struct Case {
        const char* name;
        int width, height, minCodeSize, colours;
        std::vector<std::uint8_t> pixels;
        bool clearWhenFull;
    };
    const std::vector<Case> cases = {
        {"one pixel", 1, 1, 2, 4, {3}, true},
        {"two colours at the smallest code size", 5, 3, 2, 2, Noise(15, 2, 1), true},
        {"one long run repeats the string being built", 64, 8, 8, 256, std::vector<std::uint8_t>(512, 7), true},
        {"noise fills the table, which is cleared", 200, 150, 8, 256, Noise(30000, 256, 2), true},
        {"noise fills the table, which stays full", 200, 150, 8, 256, Noise(30000, 256, 3), false},
        {"nine-bit minimum code size", 40, 30, 9, 256, Noise(1200, 256, 4), true},
        {"wider than a 16-bit signed width", 40000, 1, 8, 256, Noise(40000, 16, 5), true},
    };
    const TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifLayout layout = SimpleGif(c.width, c.height, c.pixels, c.colours);
        layout.images[0].minCodeSize = c.minCodeSize;
        layout.images[0].clearWhenFull = c.clearWhenFull;
        for (const char* version : {"87a", "89a"}) {
            SCOPED_TRACE(version);
            layout.version = version;
            CGifImage picture;
            ASSERT_EQ(ReadGif(picture, dir, MakeGif(layout)), 1);
            EXPECT_EQ(picture.GetWidth(), c.width);
            EXPECT_EQ(picture.GetHeight(), c.height);
            EXPECT_EQ(picture.GetDepth(), 8);
            EXPECT_EQ(picture.GetColorType(), 3);
            EXPECT_EQ(PixelsTopDown(picture), c.pixels);
        }
    }
}

// With a transparent index, the palette has 256 entries. The transparent entry becomes white,
// entries past the table become black, and a full table with no other black entry gets black at
// entry 255, or at 254 when 255 is the transparent one. Without transparency, the palette is the
// table as read.
TEST(GifImage, BuildsThePaletteFromTheTableReadLast)
{
    const std::vector<Rgb> sixteen = [] {
        std::vector<Rgb> t;
        for (int i = 0; i < 16; ++i)
            t.push_back({static_cast<std::uint8_t>(10 * i), 20, 30});
        return t;
    }();
    const std::vector<Rgb> full = [] {
        std::vector<Rgb> t;
        for (int i = 0; i < 256; ++i)
            t.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 7});
        return t;
    }();
    const Rgb white{255, 255, 255};
    const Rgb black{0, 0, 0};
    // Entry 3 is black here, but as the transparent entry it turns white, so the table still needs
    // a black entry, at 255.
    std::vector<Rgb> withBlackAt3 = full;
    withBlackAt3[3] = black;
    struct Case {
        const char* name;
        std::vector<Rgb> global, local;
        int transparent;
        int count;
        std::vector<std::pair<int, Rgb>> entries;  // entries that must hold these colours
    };
    const std::vector<Case> cases = {
        {"transparent entry white, unused entries black", sixteen, {}, 5, 256,
         {{4, sixteen[4]}, {5, white}, {6, sixteen[6]}, {15, sixteen[15]}, {16, black}, {255, black}}},
        {"full table without black: the last entry turns black", full, {}, 7, 256,
         {{6, full[6]}, {7, white}, {254, full[254]}, {255, black}}},
        {"a transparent last entry stays white, the one before turns black", full, {}, 255, 256,
         {{0, full[0]}, {254, black}, {255, white}}},
        {"a transparent black entry does not count as the table's black", withBlackAt3, {}, 3, 256,
         {{3, white}, {254, withBlackAt3[254]}, {255, black}}},
        {"without transparency the table is the palette", sixteen, {}, -1, 16,
         {{0, sixteen[0]}, {15, sixteen[15]}}},
        {"a local table replaces the global one", sixteen, {{1, 2, 3}, {4, 5, 6}}, -1, 2,
         {{0, {1, 2, 3}}, {1, {4, 5, 6}}}},
    };
    const TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifLayout layout = SimpleGif(2, 2, {0, 1, 1, 0});
        layout.globalTable = c.global;
        layout.images[0].localTable = c.local;
        layout.images[0].transparent = c.transparent;
        CGifImage picture;
        ASSERT_EQ(ReadGif(picture, dir, MakeGif(layout)), 1);
        EXPECT_EQ(picture.GetColorType(), 3);
        EXPECT_EQ(picture.GetTransparentIndex(), c.transparent);
        ASSERT_NE(picture.GetPalette(), nullptr);
        EXPECT_EQ(picture.GetPalette()->GetEntryCount(), c.count);
        // Only the listed entries are checked. The others may hold anything the table gives them.
        for (const auto& [index, colour] : c.entries) {
            SCOPED_TRACE(index);
            PaletteEntry entry;
            ASSERT_EQ(picture.GetPalette()->GetEntry(index, entry), 1);
            EXPECT_EQ(entry, (PaletteEntry{colour.red, colour.green, colour.blue}));
        }
    }
}

// Without any colour table, the indices are kept as 8-bit values with colour type 0 and no
// palette.
TEST(GifImage, WithoutColourTableGivesEightBitPictureWithoutPalette)
{
    const TempDir dir;
    GifLayout layout = SimpleGif(3, 2, {1, 2, 3, 4, 5, 6});
    layout.globalTable.clear();
    CGifImage picture;
    ASSERT_EQ(ReadGif(picture, dir, MakeGif(layout)), 1);
    EXPECT_EQ(picture.GetDepth(), 8);
    EXPECT_EQ(picture.GetColorType(), 0);
    EXPECT_EQ(picture.GetPalette(), nullptr);
    EXPECT_EQ(PixelsTopDown(picture), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

// GIF interlacing sends every eighth row from 0, then every eighth from 4, every fourth from 2,
// and every second from 1. For height 10, that gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
TEST(GifImage, InterlacedRowsGoToTheirPictureRows)
{
    struct Case { int height; std::vector<int> rows; };  // picture rows from the top, in stream order
    const std::vector<Case> cases = {
        {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
        {4, {0, 2, 1, 3}},
        {3, {0, 2, 1}},
        {2, {0, 1}},
        {1, {0}},
    };
    const TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        constexpr int kWidth = 3;
        std::vector<std::uint8_t> stream;
        for (int i = 0; i < c.height; ++i)
            stream.insert(stream.end(), kWidth, static_cast<std::uint8_t>(i + 1));
        GifLayout layout = SimpleGif(kWidth, c.height, stream);
        layout.images[0].interlaced = true;
        CGifImage picture;
        ASSERT_EQ(ReadGif(picture, dir, MakeGif(layout)), 1);
        for (int i = 0; i < c.height; ++i) {
            // Converts a row counted from the top into GetIndex's bottom-up y.
            const int y = c.height - 1 - c.rows[static_cast<std::size_t>(i)];
            for (int x = 0; x < kWidth; ++x)
                EXPECT_EQ(picture.GetIndex(x, y), i + 1) << "stream row " << i;
        }
    }
}

TEST(GifImage, DamagedImageDataKeepsWhatWasDecoded)
{
    const TempDir dir;
    constexpr int kWidth = 20;
    constexpr int kHeight = 20;
    // Values 1..255 keep decoded rows apart from the rows left 0.
    std::vector<std::uint8_t> pixels = Noise(kWidth * kHeight, 255, 9);
    for (std::uint8_t& p : pixels)
        ++p;

    {
        SCOPED_TRACE("more data than rows");
        std::vector<std::uint8_t> more = pixels;
        more.insert(more.end(), 3 * kWidth, 9);
        // The screen and the encoded data have 23 rows, but the descriptor says 20. The picture
        // follows the descriptor and drops the extra data.
        GifLayout layout = SimpleGif(kWidth, kHeight + 3, more);
        layout.images[0].height = kHeight;
        CGifImage picture;
        ASSERT_EQ(ReadGif(picture, dir, MakeGif(layout)), 1);
        EXPECT_EQ(PixelsTopDown(picture), pixels);
    }
    {
        SCOPED_TRACE("file cut off inside the image data");
        std::vector<std::uint8_t> bytes = MakeGif(SimpleGif(kWidth, kHeight, pixels));
        // 13 bytes of signature and screen, 768 of table, then the 10-byte descriptor and the code
        // size byte. The file is cut halfway through the data after that.
        const std::size_t dataStart = 13 + 3 * 256 + 11;
        bytes.resize(dataStart + (bytes.size() - dataStart) / 2);
        CGifImage picture;
        ASSERT_EQ(ReadGif(picture, dir, bytes), 1);
        ASSERT_EQ(picture.GetHeight(), kHeight);
        const std::vector<std::uint8_t> got = PixelsTopDown(picture);
        // Counts the leading rows that match exactly. Some must have decoded, not all, and
        // everything after them must be 0.
        int decodedRows = 0;
        while (decodedRows < kHeight
               && std::equal(got.begin() + decodedRows * kWidth, got.begin() + (decodedRows + 1) * kWidth,
                             pixels.begin() + decodedRows * kWidth))
            ++decodedRows;
        EXPECT_GT(decodedRows, 0);
        EXPECT_LT(decodedRows, kHeight);
        EXPECT_TRUE(std::all_of(got.begin() + decodedRows * kWidth, got.end(), [](std::uint8_t p) { return p == 0; }));
    }
    // Code sizes 1 and 10 are refused by the decoder (see the decoder cases below), yet the read
    // still gives 1, with the picture sized from the descriptor and every pixel 0.
    for (const int minCodeSize : {1, 10}) {
        SCOPED_TRACE(minCodeSize);
        std::vector<std::uint8_t> bytes = MakeGif(SimpleGif(4, 3, std::vector<std::uint8_t>(12, 5)));
        // The code size byte follows the screen, the table and the 10-byte descriptor.
        bytes[13 + 3 * 256 + 10] = static_cast<std::uint8_t>(minCodeSize);
        CGifImage picture;
        ASSERT_EQ(ReadGif(picture, dir, bytes), 1);
        EXPECT_EQ(picture.GetWidth(), 4);
        EXPECT_EQ(picture.GetHeight(), 3);
        EXPECT_EQ(PixelsTopDown(picture), std::vector<std::uint8_t>(12, 0));
    }
}

TEST(GifImage, FileStructureDecidesResultAndEmptiness)
{
    const std::vector<std::uint8_t> good = MakeGif(SimpleGif(2, 2, {1, 2, 3, 4}));
    // "GIF87a", a 2 by 2 screen with no table, then the trailer 0x3B. This is read as 1 with an
    // empty picture.
    const std::vector<std::uint8_t> trailerOnly = {'G', 'I', 'F', '8', '7', 'a', 2, 0, 2, 0, 0, 0, 0, 0x3B};
    std::vector<std::uint8_t> badControlSize = good;
    {
        GifLayout layout = SimpleGif(2, 2, {1, 2, 3, 4});
        layout.images[0].transparent = 1;
        badControlSize = MakeGif(layout);
        // A transparent index puts a graphic control block before the descriptor. Its size byte,
        // at offset 2, is changed to 5, so reading stops.
        badControlSize[13 + 3 * 256 + 2] = 5;  // the block size byte of the graphic control block
    }
    std::vector<std::uint8_t> huge = good;
    // The descriptor starts with 0x2C at 13 + 768, and its little-endian width and height lie at
    // offsets 5..6 and 7..8.
    huge[13 + 3 * 256 + 5] = huge[13 + 3 * 256 + 6] = 0xFF;  // width
    huge[13 + 3 * 256 + 7] = huge[13 + 3 * 256 + 8] = 0xFF;  // height
    std::vector<std::uint8_t> zeroWide = good;
    zeroWide[13 + 3 * 256 + 5] = zeroWide[13 + 3 * 256 + 6] = 0;
    std::vector<std::uint8_t> notGif = good;
    // The fourth byte makes the signature "GIF9", which is not GIF8.
    notGif[3] = '9';
    std::vector<std::uint8_t> unknownBlock = good;
    // Replaces the image separator, so the block before the image is unknown.
    unknownBlock[13 + 3 * 256] = 0x99;
    // Writes a claimed width and height, low byte first, into a copy's descriptor.
    auto claiming = [](std::vector<std::uint8_t> bytes, std::size_t descriptorAt, int width, int height) {
        bytes[descriptorAt + 5] = static_cast<std::uint8_t>(width);
        bytes[descriptorAt + 6] = static_cast<std::uint8_t>(width >> 8);
        bytes[descriptorAt + 7] = static_cast<std::uint8_t>(height);
        bytes[descriptorAt + 8] = static_cast<std::uint8_t>(height >> 8);
        return bytes;
    };
    // What is left after the descriptor, read as codes of 3 bits that each give a whole
    // 4096-pixel string, is the most a file can fill: rows of 4096 pixels up to that fill.
    const std::size_t descriptorAt = 13 + 3 * 256;
    // Bytes after the descriptor times 8, divided by 3, is the count of 3-bit codes. This is used
    // as the number of 4096-pixel rows that those bytes could at most fill.
    const int fillableRows = static_cast<int>((good.size() - descriptorAt - 10) * 8 / 3);
    GifLayout withLocal = SimpleGif(2, 2, {1, 2, 3, 4});
    // The local table adds 768 bytes after the descriptor. Counting them as data would raise the
    // bound, so even 4 times the rows must be refused.
    withLocal.images[0].localTable = withLocal.globalTable;
    const std::vector<std::uint8_t> local = MakeGif(withLocal);

    struct Case { const char* name; std::vector<std::uint8_t> bytes; int result, width, height; };
    const std::vector<Case> cases = {
        {"signature, screen and trailer only", trailerOnly, 1, 0, 0},
        {"signature alone", {'G', 'I', 'F', '8'}, 1, 0, 0},
        {"no GIF8 signature", notGif, 0, 0, 0},
        {"too short for a signature", {'G', 'I', 'F'}, 0, 0, 0},
        {"graphic control size disagrees: reading stops", badControlSize, 1, 0, 0},
        {"unknown block before the image", unknownBlock, 1, 0, 0},
        {"image larger than the limits is refused", huge, 0, 0, 0},
        {"zero-wide image", zeroWide, 1, 0, 2},
        // Inside the limits, but far more pixels than the bytes left could give.
        {"a few bytes claiming 16000 x 16000", claiming(good, descriptorAt, 16000, 16000), 0, 0, 0},
        {"as many pixels as the bytes left could give", claiming(good, descriptorAt, 4096, fillableRows), 1, 4096,
         fillableRows},
        {"a row more than the bytes left could give", claiming(good, descriptorAt, 4096, fillableRows + 1), 0, 0, 0},
        {"a local table is not image data", claiming(local, descriptorAt, 4096, 4 * fillableRows), 0, 0, 0},
    };
    const TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGifImage picture;
        EXPECT_EQ(ReadGif(picture, dir, c.bytes), c.result);
        EXPECT_EQ(picture.GetWidth(), c.width);
        EXPECT_EQ(picture.GetHeight(), c.height);
        // Even the damaged control block case, which set a transparent index, reads back -1,
        // because reading stopped at that block.
        EXPECT_EQ(picture.GetTransparentIndex(), -1);
        // The palette must be gone for a failed read or an empty picture. The zero-wide case keeps
        // height 2 and is not checked here.
        if (c.result == 0 || c.height == 0) {
            EXPECT_EQ(picture.GetPalette(), nullptr);
        }
    }
    CGifImage missing;
    EXPECT_EQ(ReadFile(missing, dir.Path("missing.gif")), 0);
}

// Each read must replace the transparency, palette and size. A failed read must leave no size,
// palette or store.
TEST(GifImage, SecondReadKeepsNothingOfTheFirst)
{
    const TempDir dir;
    GifLayout first = SimpleGif(2, 2, {1, 2, 3, 0}, 4);
    first.images[0].transparent = 2;
    GifLayout second = SimpleGif(3, 1, {1, 1, 0}, 8);
    CGifImage picture;
    ASSERT_EQ(ReadGif(picture, dir, MakeGif(first)), 1);
    ASSERT_EQ(picture.GetTransparentIndex(), 2);
    // Four colours with transparency are padded to 256 entries. The second read, 8 colours without
    // transparency, gives 8.
    ASSERT_EQ(picture.GetPalette()->GetEntryCount(), 256);

    ASSERT_EQ(ReadGif(picture, dir, MakeGif(second)), 1);
    EXPECT_EQ(picture.GetTransparentIndex(), -1);
    EXPECT_EQ(picture.GetPalette()->GetEntryCount(), 8);
    EXPECT_EQ(picture.GetWidth(), 3);

    ASSERT_EQ(ReadGif(picture, dir, {'G', 'I', 'F', '9'}), 0);
    EXPECT_EQ(picture.GetWidth(), 0);
    EXPECT_EQ(picture.GetPalette(), nullptr);
    EXPECT_EQ(picture.HasStore(), 0);
}

TEST(GifImage, AnAnimationGivesItsFirstFrame)
{
    const TempDir dir;
    GifLayout layout = SimpleGif(3, 2, {1, 2, 3, 4, 5, 6});
    GifImageLayout frame;
    frame.width = 2;
    frame.height = 2;
    frame.transparent = 3;
    frame.localTable = {{9, 9, 9}, {8, 8, 8}};
    frame.pixels = {1, 1, 1, 1};
    layout.images.push_back(frame);
    CImageObject picture;
    // The first load runs before the file exists and must report kFailed.
    ASSERT_EQ(LoadPicture(dir.Path("anim.gif"), -1, picture), ReadResult::kFailed);  // no file yet
    WriteBytes(dir.Path("anim.gif"), MakeGif(layout));
    // The second frame, with its own table and transparent index, must leave no mark: the size,
    // pixels and 256-entry palette come from the first frame, and there is no transparency.
    ASSERT_EQ(LoadPicture(dir.Path("anim.gif"), -1, picture), ReadResult::kRead);
    EXPECT_EQ(picture.GetWidth(), 3);
    EXPECT_EQ(picture.GetHeight(), 2);
    EXPECT_EQ(picture.GetPalette()->GetEntryCount(), 256);
    EXPECT_EQ(picture.GetImplementation()->GetTransparentIndex(), -1);
    EXPECT_EQ(PixelsTopDown(*picture.GetImplementation()), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(GifImage, ReadsInParallelWithoutSharedState)
{
    const TempDir dir;
    struct Job { std::string path; std::vector<std::uint8_t> pixels; };
    std::vector<Job> jobs;
    for (unsigned i = 0; i < 2; ++i) {
        Job job{dir.Path("p" + std::to_string(i) + ".gif"), Noise(120 * 90, 256, 20 + i)};
        WriteBytes(job.path, MakeGif(SimpleGif(120, 90, job.pixels)));
        jobs.push_back(job);
    }
    std::vector<int> mismatches(jobs.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        // j is captured by value, and each thread writes only its own mismatches[j], so the
        // threads share no counter.
        threads.emplace_back([&, j] {
            for (int round = 0; round < 20; ++round) {
                CGifImage picture;
                if (ReadFile(picture, jobs[j].path) != 1 || PixelsTopDown(picture) != jobs[j].pixels)
                    ++mismatches[j];
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches, std::vector<int>(jobs.size(), 0));
}

// Collects the rows the decoder delivers; refuses rows after `capacity`.
class RecordingSink final : public CGifLineSink {
public:
    explicit RecordingSink(int capacity) : capacity(capacity) {}
    // Returning -1 refuses a row once capacity rows are held. Returning 0 accepts it.
    int StoreLine(const std::uint8_t* pixels, int count) override
    {
        if (static_cast<int>(rows.size()) >= capacity)
            return -1;
        rows.emplace_back(pixels, pixels + count);
        return 0;
    }
    std::vector<std::vector<std::uint8_t>> rows;

private:
    int capacity;
};

TEST(GifDecoder, HandlesDamagedCodeStreams)
{
    using Codes = std::vector<std::pair<int, int>>;  // code, bits
    using Rows = std::vector<std::vector<std::uint8_t>>;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;  // code size byte, then sub-blocks
        int lineWidth, capacity;
        int result, badCodes;
        Rows rows;
    };
    // The stream is the code size byte, then the (code, bit width) pairs packed by PackGifCodes
    // and wrapped in sub-blocks by GifSubBlocks.
    auto stream = [](int minSize, const Codes& codes) {
        std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(minSize)};
        const std::vector<std::uint8_t> blocks = GifSubBlocks(PackGifCodes(codes));
        out.insert(out.end(), blocks.begin(), blocks.end());
        return out;
    };
    // Minimum code size 2: clear 4, end 5, first table entry 6, codes of 3 bits until 8.
    std::vector<std::uint8_t> cutBlock = stream(2, {{4, 3}, {1, 3}, {2, 3}, {1, 3}, {2, 3}, {5, 3}});
    // Keeps the code size byte, the sub-block's length byte and one data byte, so the length
    // promises more bytes than remain.
    cutBlock.resize(3);  // the sub-block promises more bytes than the file holds
    // In the first case, 7 is beyond the next slot (6), so it counts as bad and decodes like 6: 1
    // followed by its own first pixel, giving 1, 1, 1. With no leading clear, codes 1 and 2 add
    // entries 6 and 7, which raises the width to 4 bits, so the end code is packed in 4 bits.
    const std::vector<Case> cases = {
        {"code beyond the next slot counts as bad and decodes like that slot",
         stream(2, {{4, 3}, {1, 3}, {7, 3}, {5, 3}}), 3, 9, kGifDecodeDone, 1, {{1, 1, 1}}},
        {"a code equal to the next slot is a good code",
         stream(2, {{4, 3}, {1, 3}, {6, 3}, {5, 3}}), 3, 9, kGifDecodeDone, 0, {{1, 1, 1}}},
        {"first code after a clear that is not a literal gives 0",
         stream(2, {{4, 3}, {7, 3}, {2, 3}, {5, 3}}), 2, 9, kGifDecodeDone, 0, {{0, 2}}},
        {"a stream without a leading clear builds its table from its first code",
         stream(2, {{1, 3}, {2, 3}, {6, 3}, {5, 4}}), 4, 9, kGifDecodeDone, 0, {{1, 2, 1, 2}}},
        {"a last partial row is passed on", stream(2, {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 4}}), 2, 9,
         kGifDecodeDone, 0, {{1, 2}, {3}}},
        {"codes ending without an end code drop the partial row",
         stream(2, {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {1, 4}}), 3, 9, kGifDecodeDone, 0, {{1, 2, 3}}},
        {"a sub-block cut off by the end of the file", cutBlock, 1, 9, kGifDecodeDone, 0, {{1}}},
        {"a loop in the table ends decoding",
         // 7 is beyond slot 6, so entry 7 gets prefix 7: expanding 7 would never end.
         stream(2, {{4, 3}, {0, 3}, {7, 3}, {3, 3}, {7, 4}, {5, 4}}), 2, 9, kGifDecodeDone, 1, {{0, 0}, {0, 3}}},
        {"a refused row ends decoding", stream(2, {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 4}}), 1, 2,
         kGifDecodeEnded, 0, {{1}, {2}}},
        {"code size byte 1", stream(1, {{2, 2}, {1, 2}, {3, 2}}), 1, 9, kGifBadCodeSize, 0, {}},
        {"code size byte 10", {10, 1, 0, 0}, 1, 9, kGifBadCodeSize, 0, {}},
        {"no data at all", {}, 1, 9, kGifDecodeEnded, 0, {}},
    };
    const TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir.Path("codes"), c.data);
        // The decoder reads from the file reader's current position, the code size byte first.
        CPictureSource source(dir.Path("codes"));
        CFileReader file(source);
        ASSERT_EQ(file.IsOpen(), 1);
        RecordingSink sink(c.capacity);
        CGifDecoder decoder(file, sink);
        // Starts at -1, so the check shows that DecodeImage writes the count in every case, even
        // with no data.
        int badCodes = -1;
        EXPECT_EQ(decoder.DecodeImage(c.lineWidth, badCodes), c.result);
        EXPECT_EQ(badCodes, c.badCodes);
        EXPECT_EQ(sink.rows, c.rows);
    }
}

}  // namespace

// A file that ends inside the image data still gives its picture, the missing rows 0, and
// says so; the whole file says it was read.
TEST(GifImage, ACutShortFileIsAPartialRead)
{
    const TempDir dir;
    std::vector<std::uint8_t> pixels(40 * 30);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>((i * 13) % 251);
    const std::vector<std::uint8_t> whole = MakeGif(SimpleGif(40, 30, pixels));
    CGifImage complete;
    ASSERT_EQ(ReadGif(complete, dir, whole), 1);
    EXPECT_EQ(complete.ResultOfRead(1), ReadResult::kRead);

    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + whole.size() * 7 / 10);
    CGifImage partial;
    const int answer = ReadGif(partial, dir, cut);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(partial.GetWidth(), 40);
    EXPECT_EQ(partial.ResultOfRead(answer), ReadResult::kPartial);
}

// The header walk finds the size the reader makes its picture with, wherever the first
// image lies among the blocks and whatever screen it is on; a file without an image gives
// 0 x 0, as its reader gives an empty picture.
TEST(GifImage, HeaderTellsTheSizeOfThePictureRead)
{
    const TempDir dir;
    GifLayout smallerThanScreen = SimpleGif(6, 5, std::vector<std::uint8_t>(30, 1));
    smallerThanScreen.images[0].width = 2;
    smallerThanScreen.images[0].height = 3;
    smallerThanScreen.images[0].pixels.assign(6, 2);
    GifLayout largerThanScreen = SimpleGif(1, 1, std::vector<std::uint8_t>(1, 1));
    largerThanScreen.images[0].width = 7;
    largerThanScreen.images[0].height = 4;
    largerThanScreen.images[0].pixels.assign(28, 3);
    GifLayout afterAControlBlock = SimpleGif(3, 2, {1, 2, 3, 4, 5, 6});
    afterAControlBlock.images[0].transparent = 2;
    afterAControlBlock.images[0].localTable = {{9, 9, 9}, {8, 8, 8}};
    afterAControlBlock.images[0].pixels = {1, 0, 1, 0, 1, 0};
    GifLayout noImage = SimpleGif(4, 4, {});
    noImage.images.clear();
    struct Case { const char* name; GifLayout layout; int width, height; };
    const std::vector<Case> cases = {
        {"an image filling the screen", SimpleGif(5, 3, Noise(15, 256, 7)), 5, 3},
        {"an image smaller than the screen", smallerThanScreen, 2, 3},
        {"an image larger than the screen", largerThanScreen, 7, 4},
        {"an image after a control block, with a table of its own", afterAControlBlock, 3, 2},
        {"an interlaced image", [] {
             GifLayout layout = SimpleGif(4, 9, Noise(36, 256, 3));
             layout.images[0].interlaced = true;
             return layout;
         }(), 4, 9},
        {"no image", noImage, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path("picture.gif");
        WriteBytes(path, MakeGif(c.layout));
        PictureInfo header;
        ASSERT_EQ(ReadFileHeader(ReadGifHeader, path, header), 1);
        EXPECT_EQ(header.orientation, 1);
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
        CGifImage picture;
        (void)ReadFile(picture, path);
        EXPECT_EQ(picture.GetWidth(), header.width);
        EXPECT_EQ(picture.GetHeight(), header.height);
    }
    PictureInfo header;
    // "GIF " is not the GIF8 signature, so the header walk gives 0, as it does for a missing file.
    WriteBytes(dir.Path("text.gif"), {'G', 'I', 'F', ' ', 'o', 'r', ' ', 'n', 'o', 't', 0, 0, 0, 0x3B});
    EXPECT_EQ(ReadFileHeader(ReadGifHeader, dir.Path("text.gif"), header), 0);
    EXPECT_EQ(ReadFileHeader(ReadGifHeader, dir.Path("missing.gif"), header), 0);
}
