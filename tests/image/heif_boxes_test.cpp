#include "image/heif_boxes.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixtures/heif_writers.h"
#include "support/fixtures/picture_writers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A grid's header: one tile, and the output size in 16-bit fields, or 32-bit ones with
// the flags' low bit.
Bytes GridHeader(std::uint32_t width, std::uint32_t height, bool wide = false)
{
    Bytes header{0, static_cast<std::uint8_t>(wide ? 1 : 0), 0, 0};
    PutBigEndian(header, width, wide ? 4 : 2);
    PutBigEndian(header, height, wide ? 4 : 2);
    return header;
}

// An overlay's header: the fill colour's four values come before the size.
Bytes OverlayHeader(std::uint32_t width, std::uint32_t height)
{
    Bytes header{0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    PutBigEndian(header, width, 2);
    PutBigEndian(header, height, 2);
    return header;
}

struct SizesCase {
    const char* name;
    Bytes file;
    int result;
    std::vector<std::pair<std::int64_t, std::int64_t>> sizes;
};

TEST(HeifDerivedSizes, ReadFromWhereTheItemsDataLies)
{
    const Bytes tile = {0, 0, 0, 0};
    const Bytes grid64 = GridHeader(64, 32);
    const Bytes gridWide = GridHeader(30000, 30000, true);
    const Bytes overlay = OverlayHeader(640, 480);
    const std::vector<SizesCase> cases = {
        {"a coded image alone", MakeHeifFile({{1, "hvc1", 0, {{0, 4}}}}, {}, tile), 1, {}},
        {"a grid in idat", MakeHeifFile({{1, "hvc1", 0, {{0, 4}}}, {2, "grid", 1, {{0, 8}}}}, grid64, tile), 1, {{64, 32}}},
        {"32-bit sizes", MakeHeifFile({{2, "grid", 1, {{0, 12}}}}, gridWide, {}), 1, {{30000, 30000}}},
        {"an overlay in the file", MakeHeifFile({{3, "iovl", 0, {{4, 14}}}}, {}, JoinBytes({tile, overlay})), 1, {{640, 480}}},
        {"a header split over two extents", MakeHeifFile({{2, "grid", 1, {{3, 5}, {0, 3}}}}, JoinBytes({Bytes(grid64.begin() + 5, grid64.end()), Bytes(grid64.begin(), grid64.begin() + 5)}), {}), 1, {{64, 32}}},
        {"a length of 0 runs to the end", MakeHeifFile({{2, "grid", 1, {{0, 0}}}}, grid64, {}), 1, {{64, 32}}},
        {"two grids", MakeHeifFile({{2, "grid", 1, {{0, 8}}}, {4, "grid", 1, {{8, 12}}}}, JoinBytes({grid64, gridWide}), {}), 1, {{64, 32}, {30000, 30000}}},
        {"a grid without data", MakeHeifFile({{2, "grid", 1, {}}, {5, "hvc1", 0, {{0, 4}}}}, grid64, tile), 0, {}},
        {"a grid inside another item", MakeHeifFile({{2, "grid", 2, {{0, 8}}}}, grid64, {}), 0, {}},
        {"an extent past the data", MakeHeifFile({{2, "grid", 1, {{4, 8}}}}, grid64, {}), 0, {}},
        {"a header cut short", MakeHeifFile({{2, "grid", 1, {{0, 6}}}}, grid64, {}), 0, {}},
    };
    for (const SizesCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HeifDerivedSize> sizes;
        EXPECT_EQ(ReadHeifDerivedSizes(c.file.data(), c.file.size(), sizes), c.result);
        if (c.result == 0)
            continue;
        ASSERT_EQ(sizes.size(), c.sizes.size());
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            EXPECT_EQ(sizes[i].width, c.sizes[i].first);
            EXPECT_EQ(sizes[i].height, c.sizes[i].second);
        }
    }
}

TEST(HeifDerivedSizes, BoxesThatCannotBeFollowedAreRefused)
{
    Bytes file = MakeHeifFile({{2, "grid", 1, {{0, 8}}}}, GridHeader(64, 32), {});
    std::vector<HeifDerivedSize> sizes;
    for (const std::size_t cut : {std::size_t{24}, file.size() / 2, file.size() - 9}) {
        SCOPED_TRACE(cut);
        const Bytes shorter(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(ReadHeifDerivedSizes(shorter.data(), shorter.size(), sizes), 0);
    }
    // A box claiming more than the file holds, and one claiming less than its own header.
    for (const std::uint8_t size : {0xFF, 0x04}) {
        Bytes broken = file;
        broken[3] = size;
        EXPECT_EQ(ReadHeifDerivedSizes(broken.data(), broken.size(), sizes), 0);
    }
    EXPECT_EQ(ReadHeifDerivedSizes(nullptr, 0, sizes), 0);
}

// libheif follows the last top-level 'meta' box and the first 'iinf', 'iloc' and 'idat'
// inside it. A check that read other ones would vouch for a grid the decoder never sees,
// so a file with two of any of them is refused; with one of each, the grid is read.
TEST(HeifDerivedSizes, TwoOfABoxTheDecoderReadsOnlyOneOfAreRefused)
{
    const Bytes ftyp = IsoBox("ftyp", Bytes{'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1'});
    const Bytes hdlr = IsoFullBox("hdlr", 0, Bytes(21, 0));
    const Bytes iinf = MakeHeifItemInfo({{2, "grid", 1, {{0, 8}}}});
    // One item, the grid (id 2), in 'idat' (method 1): one extent of 8 bytes from 0.
    const Bytes iloc = IsoFullBox("iloc", 1, {0x44, 0x00, 0, 1, 0, 2, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 8});
    const Bytes idat = IsoBox("idat", GridHeader(64, 32));
    const Bytes lie = IsoBox("idat", GridHeader(20000, 20000));
    const auto meta = [&](std::initializer_list<Bytes> children) {
        return IsoFullBox("meta", 0, JoinBytes({hdlr, JoinBytes(children)}));
    };
    struct Case {
        const char* name;
        Bytes file;
        int result;
    };
    const std::vector<Case> cases = {
        {"one of each", JoinBytes({ftyp, meta({iinf, iloc, idat})}), 1},
        {"two top-level 'meta' boxes", JoinBytes({ftyp, meta({iinf, iloc, idat}), meta({iinf, iloc, lie})}), 0},
        {"two 'idat' boxes", JoinBytes({ftyp, meta({iinf, iloc, lie, idat})}), 0},
        {"two 'iinf' boxes", JoinBytes({ftyp, meta({iinf, MakeHeifItemInfo({{2, "hvc1", 1, {}}}), iloc, idat})}), 0},
        {"two 'iloc' boxes", JoinBytes({ftyp, meta({iinf, iloc, iloc, idat})}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HeifDerivedSize> sizes;
        ASSERT_EQ(ReadHeifDerivedSizes(c.file.data(), c.file.size(), sizes), c.result);
        if (c.result == 1) {
            ASSERT_EQ(sizes.size(), 1u);
            EXPECT_EQ(sizes[0].width, 64);
            EXPECT_EQ(sizes[0].height, 32);
        }
    }
}

// An 'iloc' entry of one extent of `length` bytes at `offset` in 'idat' (version 1 box,
// 32-bit offsets and lengths).
Bytes IdatLocation(std::uint32_t id, std::uint32_t offset, std::uint32_t length)
{
    Bytes entry;
    PutBigEndian(entry, id, 2);
    PutBigEndian(entry, 1, 2);
    PutBigEndian(entry, 0, 2);
    PutBigEndian(entry, 1, 2);
    PutBigEndian(entry, offset, 4);
    PutBigEndian(entry, length, 4);
    return entry;
}

Bytes MakeIloc(const std::vector<Bytes>& entries)
{
    Bytes body{0x44, 0x00};
    PutBigEndian(body, entries.size(), 2);
    for (const Bytes& entry : entries)
        body = JoinBytes({body, entry});
    return IsoFullBox("iloc", 1, body);
}

// An 'ipma' box (version 0, 8-bit associations): each item with one association per entry.
Bytes MakeIpma(const std::vector<std::uint32_t>& ids)
{
    Bytes body;
    PutBigEndian(body, ids.size(), 4);
    for (const std::uint32_t id : ids) {
        PutBigEndian(body, id, 2);
        PutBigEndian(body, 1, 1);
        PutBigEndian(body, 0x81, 1);
    }
    return IsoFullBox("ipma", 0, body);
}

// A 'dimg' reference (in a version 0 'iref' box) from `from` to `to`, in order.
Bytes DerivedFrom(std::uint32_t from, const std::vector<std::uint32_t>& to)
{
    Bytes body;
    PutBigEndian(body, from, 2);
    PutBigEndian(body, to.size(), 2);
    for (const std::uint32_t id : to)
        PutBigEndian(body, id, 2);
    return IsoBox("dimg", body);
}

// The decoder takes one location, one description and one set of properties of an item,
// and a grid's tiles from one list. A file that gives any of them twice could show this
// check a grid other than the one decoded (the last 'iloc' entry of a 64 x 32 grid, where
// libheif takes the first, 65535 x 4096), so it is refused; given once each, it is read.
TEST(HeifDerivedSizes, AnItemGivenTwiceIsRefused)
{
    const Bytes ftyp = IsoBox("ftyp", Bytes{'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1'});
    const Bytes hdlr = IsoFullBox("hdlr", 0, Bytes(21, 0));
    // Tiles 1 and 2, grid 3, overlay 4; in 'idat': the grid's header, the overlay's, a
    // header that claims far more, then the tiles' 4 bytes each.
    const std::vector<HeifItem> items = {{1, "hvc1", 1, {}}, {2, "hvc1", 1, {}}, {3, "grid", 1, {}}, {4, "iovl", 1, {}}};
    const Bytes idat = JoinBytes({GridHeader(64, 32), OverlayHeader(64, 32), GridHeader(65535, 4096), Bytes(8, 0)});
    const Bytes tile1 = IdatLocation(1, 30, 4);
    const Bytes tile2 = IdatLocation(2, 34, 4);
    const Bytes grid = IdatLocation(3, 0, 8);
    const Bytes overlay = IdatLocation(4, 8, 14);
    const Bytes lie = IdatLocation(3, 22, 8);
    const Bytes iloc = MakeIloc({tile1, tile2, grid, overlay});
    const Bytes ipma = MakeIpma({1, 2, 3, 4});
    const auto iref = [](std::initializer_list<Bytes> references) { return IsoFullBox("iref", 0, JoinBytes(references)); };
    const Bytes tiles = DerivedFrom(3, {1, 2});
    const Bytes placed = DerivedFrom(4, {1, 2});
    const auto file = [&](const Bytes& iinf, const Bytes& locations, const Bytes& iprp, const Bytes& references) {
        return JoinBytes({ftyp, IsoFullBox("meta", 0, JoinBytes({hdlr, iinf, locations, IsoBox("idat", idat), iprp, references}))});
    };
    const Bytes iinf = MakeHeifItemInfo(items);
    const Bytes iprp = IsoBox("iprp", JoinBytes({IsoBox("ipco", {}), ipma}));
    struct Case {
        const char* name;
        Bytes file;
        int result;
    };
    const std::vector<Case> cases = {
        {"each once", file(iinf, iloc, iprp, iref({tiles, placed})), 1},
        {"an overlay may place one picture twice", file(iinf, iloc, iprp, iref({tiles, DerivedFrom(4, {1, 1})})), 1},
        {"a grid located twice, the lie first", file(iinf, MakeIloc({tile1, tile2, lie, grid, overlay}), iprp, iref({tiles})), 0},
        {"a grid located twice, the lie last", file(iinf, MakeIloc({tile1, tile2, grid, overlay, lie}), iprp, iref({tiles})), 0},
        {"a tile located twice", file(iinf, MakeIloc({tile1, tile2, grid, overlay, tile1}), iprp, iref({tiles})), 0},
        {"a tile described twice", file(MakeHeifItemInfo({items[0], items[1], items[2], items[3], items[1]}), iloc, iprp, iref({tiles})), 0},
        {"a grid described twice", file(MakeHeifItemInfo({items[0], items[1], items[2], items[3], {3, "hvc1", 1, {}}}), iloc, iprp, iref({tiles})), 0},
        {"two property entries in one 'ipma'", file(iinf, iloc, IsoBox("iprp", JoinBytes({IsoBox("ipco", {}), MakeIpma({1, 2, 3, 4, 3})})), iref({tiles})), 0},
        {"property entries in two 'ipma' boxes", file(iinf, iloc, IsoBox("iprp", JoinBytes({IsoBox("ipco", {}), ipma, MakeIpma({2})})), iref({tiles})), 0},
        {"a tile named twice in a grid", file(iinf, iloc, iprp, iref({DerivedFrom(3, {1, 2, 1})})), 0},
        {"two tile lists for one grid", file(iinf, iloc, iprp, iref({tiles, DerivedFrom(3, {2})})), 0},
        {"two 'iref' boxes", file(iinf, iloc, iprp, JoinBytes({iref({tiles}), iref({placed})})), 0},
        {"an 'ipma' cut inside an entry", file(iinf, iloc, IsoBox("iprp", Bytes(ipma.begin(), ipma.end() - 1)), iref({tiles})), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HeifDerivedSize> sizes;
        ASSERT_EQ(ReadHeifDerivedSizes(c.file.data(), c.file.size(), sizes), c.result);
        if (c.result == 1) {
            ASSERT_EQ(sizes.size(), 2u);
            EXPECT_EQ(sizes[0].width, 64);
            EXPECT_EQ(sizes[0].height, 32);
        }
    }
}

// Extent entries whose fields are all 0 bytes long take no room, so a small box can list
// billions of them: they are all alike (the whole of the data), and one is enough.
TEST(HeifDerivedSizes, EmptyExtentsCostNothing)
{
    Bytes body{0x00, 0x00};
    constexpr int kItems = 20000;
    PutBigEndian(body, kItems, 2);
    for (int id = 1; id <= kItems; ++id) {
        PutBigEndian(body, id, 2);
        PutBigEndian(body, 1, 2);  // in 'idat'
        PutBigEndian(body, 0, 2);
        PutBigEndian(body, 0xFFFF, 2);
    }
    const Bytes file = MakeHeifStart(MakeHeifItemInfo({{7, "grid", 1, {}}}), IsoFullBox("iloc", 1, body), GridHeader(64, 32));
    std::vector<HeifDerivedSize> sizes;
    ASSERT_EQ(ReadHeifDerivedSizes(file.data(), file.size(), sizes), 1);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].width, 64);
}

// The encoder puts each HEVC picture of the corpus (64 x 32) in a one-tile grid, its alpha
// too; the file found in fuzzing is a grid whose header claims 26725 x 26982 pixels while
// its 'ispe' box says 64 x 32.
TEST(HeifDerivedSizes, RealFiles)
{
    const std::filesystem::path fuzz = std::filesystem::path(QM_SOURCE_DIR) / "fuzz";
    int grids = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fuzz / "corpus" / "heif")) {
        SCOPED_TRACE(entry.path().string());
        const Bytes bytes = ReadBytes(entry.path().string());
        std::vector<HeifDerivedSize> sizes;
        EXPECT_EQ(ReadHeifDerivedSizes(bytes.data(), bytes.size(), sizes), 1);
        for (const HeifDerivedSize& size : sizes) {
            EXPECT_EQ(size.width, 64);
            EXPECT_EQ(size.height, 32);
        }
        grids += static_cast<int>(sizes.size());
    }
    EXPECT_GE(grids, 5);
    const Bytes forged = ReadBytes((fuzz / "regressions" / "heif" / "grid-claims-721-megapixels.heic").string());
    std::vector<HeifDerivedSize> sizes;
    ASSERT_EQ(ReadHeifDerivedSizes(forged.data(), forged.size(), sizes), 1);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].width, 26725);
    EXPECT_EQ(sizes[0].height, 26982);
    // The grid's first location says 65535 x 4096, its second 64 x 64: the decoder would
    // read the first.
    const Bytes located = ReadBytes((fuzz / "regressions" / "heif" / "second-iloc-entry-hides-65535x4096-grid.heic").string());
    EXPECT_EQ(ReadHeifDerivedSizes(located.data(), located.size(), sizes), 0);
}

}  // namespace
