/*
 * Tests CPalette.NearestIndex, which picks the entry of least squared RGB distance and caches its
 * answers, by checking it against a plain search. The tests also cover replacing entries, copying,
 * building a palette from separate channel arrays, and the bounds-checked free functions. Each
 * cache check asks the same colour twice, so the second answer comes through whatever the first
 * one stored. Other checks require that SetEntries forgets old answers and that palettes never
 * share them.
 */
#include "image/palette.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The plain search the cache must agree with.
int SlowNearest(const std::vector<PaletteEntry>& entries, int red, int green, int blue)
{
    // An empty list returns -1. The starting distance is above the largest possible one, 3 x 255 x
    // 255 = 195075.
    int best = -1;
    int bestDistance = 1 << 30;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        const int dr = entries[i].red - red;
        const int dg = entries[i].green - green;
        const int db = entries[i].blue - blue;
        const int d = dr * dr + dg * dg + db * db;
        // Strict less-than keeps the first entry of a tie, which is the rule NearestIndex must
        // match.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

std::vector<PaletteEntry> RandomEntries(std::mt19937& random, int count)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<PaletteEntry> entries(static_cast<std::size_t>(count));
    for (PaletteEntry& e : entries)
        e = PaletteEntry{static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random)),
                         static_cast<std::uint8_t>(byte(random))};
    return entries;
}

}  // namespace

TEST(Palette, NearestIndexPicksLeastSquaredDistanceAndFirstOfATie)
{
    // Entries 1 and 2 are duplicates, so the tie rule has something to choose between.
    const CPalette palette({{0, 0, 0}, {100, 100, 100}, {100, 100, 100}, {255, 0, 0}, {200, 0, 0}});
    struct Case { const char* name; std::uint8_t r, g, b; int expected; };
    // Worked distances: 50,50,50 is 7500 from both black and gray, so the first (0) wins. 51,50,50
    // gives 7601 against 7401. 220 is 400 from 200 and 1225 from 255.
    const Case cases[] = {
        {"exact match", 255, 0, 0, 3},
        {"duplicate entries: the first wins", 100, 100, 100, 1},
        {"equidistant from two entries: the first wins", 50, 50, 50, 0},
        {"one step past the midpoint", 51, 50, 50, 1},
        {"nearer the dimmer red", 220, 0, 0, 4},
        {"nearer the brighter red", 240, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Twice: the second answer comes from the cache and must not differ.
        EXPECT_EQ(palette.NearestIndex(c.r, c.g, c.b), c.expected);
        EXPECT_EQ(palette.NearestIndex(c.r, c.g, c.b), c.expected);
    }
}

TEST(Palette, CachedAnswersAgreeWithAPlainSearchOverManyColours)
{
    // The fixed seed makes every run draw the same colours, so a failure repeats.
    std::mt19937 random(7);
    const std::vector<PaletteEntry> entries = RandomEntries(random, 128);
    const CPalette palette(entries);
    std::uniform_int_distribution<int> byte(0, 255);
    // More colours than cache slots, each asked twice, so slots are overwritten and reused.
    for (int i = 0; i < 20000; ++i) {
        const int r = byte(random), g = byte(random), b = byte(random);
        const int expected = SlowNearest(entries, r, g, b);
        ASSERT_EQ(palette.NearestIndex(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                       static_cast<std::uint8_t>(b)),
                  expected);
        ASSERT_EQ(palette.NearestIndex(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                       static_cast<std::uint8_t>(b)),
                  expected);
    }
}

TEST(Palette, ReplacingEntriesForgetsCachedAnswers)
{
    CPalette palette({{0, 0, 0}, {255, 255, 255}});
    ASSERT_EQ(palette.NearestIndex(250, 250, 250), 1);
    // Swapping the entries moves the answer from 1 to 0; a stale cached answer would still give 1.
    palette.SetEntries({{255, 255, 255}, {0, 0, 0}});
    EXPECT_EQ(palette.NearestIndex(250, 250, 250), 0);
    palette.SetEntries({});
    // With no entries left, the answer is -1, as in the plain search.
    EXPECT_EQ(palette.NearestIndex(250, 250, 250), -1);
}

TEST(Palette, EachPaletteKeepsItsOwnCache)
{
    const CPalette first({{0, 0, 0}, {255, 255, 255}});
    const CPalette second({{255, 255, 255}, {0, 0, 0}});
    EXPECT_EQ(first.NearestIndex(0, 0, 0), 0);
    EXPECT_EQ(second.NearestIndex(0, 0, 0), 1);
    // The copy gets the same entries and answers, while the two sources of answers are checked
    // apart above.
    const std::unique_ptr<CPalette> copy = CopyPalette(first);
    EXPECT_EQ(copy->NearestIndex(0, 0, 0), 0);
}

TEST(Palette, CreateFromArraysFillsOnceAndStandsInForMissingArrays)
{
    const std::uint8_t red[] = {10, 20, 30};
    const std::uint8_t green[] = {11, 21, 31};
    const std::uint8_t blue[] = {12, 22, 32};

    CPalette full;
    // A count of 3 reads three bytes from each channel array.
    ASSERT_EQ(CreatePaletteFromArrays(full, 3, red, green, blue), 1);
    EXPECT_EQ(full.GetEntries(), (std::vector<PaletteEntry>{{10, 11, 12}, {20, 21, 22}, {30, 31, 32}}));
    // A second create fails, and the three entries made first stay.
    EXPECT_EQ(CreatePaletteFromArrays(full, 1, blue, blue, blue), 0) << "a created palette is kept";
    EXPECT_EQ(full.GetEntryCount(), 3);

    CPalette grayFromRed;
    // Missing green and blue are filled from red, which gives gray entries.
    ASSERT_EQ(CreatePaletteFromArrays(grayFromRed, 2, red, nullptr, nullptr), 1);
    EXPECT_EQ(grayFromRed.GetEntries(), (std::vector<PaletteEntry>{{10, 10, 10}, {20, 20, 20}}));

    CPalette blueFromGreen;
    // Only blue is missing here, so it is taken from green: 10, 11, 11.
    ASSERT_EQ(CreatePaletteFromArrays(blueFromGreen, 1, red, green, nullptr), 1);
    EXPECT_EQ(blueFromGreen.GetEntries(), (std::vector<PaletteEntry>{{10, 11, 11}}));

    struct Refused { const char* name; int count; const std::uint8_t* red; };
    const Refused refused[] = {{"negative count", -1, red}, {"more than 256", 257, red},
                               {"no red", 2, nullptr}};
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        CPalette palette;
        // A count below 0 or above 256, or a null red array, is refused and leaves the palette
        // uncreated.
        EXPECT_EQ(CreatePaletteFromArrays(palette, c.count, c.red, nullptr, nullptr), 0);
        EXPECT_EQ(palette.IsCreated(), 0);
    }
}

TEST(Palette, EntryReadsStayInsideThePalette)
{
    const CPalette palette({{1, 2, 3}, {4, 5, 6}});
    struct Case { int index; int result; };
    // Index 2 equals the entry count, so it is refused just like -1 and 256.
    const Case cases[] = {{0, 1}, {1, 1}, {2, 0}, {-1, 0}, {256, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        std::uint8_t r = 99, g = 99, b = 99;
        EXPECT_EQ(GetPaletteEntryRGB(&palette, c.index, r, g, b), c.result);
        if (c.result == 0) {
            // Starting every output at 99 lets the sum 297 show that none of them was written.
            EXPECT_EQ(r + g + b, 3 * 99) << "outputs untouched";
        }
    }
    std::uint8_t r = 0, g = 0, b = 0;
    ASSERT_EQ(GetPaletteEntryRGB(&palette, 1, r, g, b), 1);
    EXPECT_EQ((PaletteEntry{r, g, b}), (PaletteEntry{4, 5, 6}));
    // A null palette reads no entry and has no nearest index.
    EXPECT_EQ(GetPaletteEntryRGB(nullptr, 0, r, g, b), 0);
    EXPECT_EQ(NearestPaletteIndex(nullptr, 0, 0, 0), -1);
}
