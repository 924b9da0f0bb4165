/*
 * Implements the palette's entry list, a nearest-colour search over padded column copies of it,
 * and a lookup cache that is allocated on first use. The constructor and SetEntries both rebuild
 * the columns, and SetEntries also empties the cache so that answers for the old entries are not
 * returned. NearestIndex first checks the cache; on a miss, LookUpAndRemember runs Search and
 * stores the answer in the key's hashed slot. The free functions wrap these calls for callers
 * holding a palette that may be null.
 */
#include "image/palette.h"

#include <cstdint>
#include <utility>

namespace {

// A padding entry's component: its distance to any colour exceeds every real distance
// (3 x 255^2) while the squares stay far inside 32 bits.
constexpr std::int16_t kFarAway = 1024;

}  // namespace

// Even an empty list counts as created here, unlike a default-constructed palette.
CPalette::CPalette(std::vector<PaletteEntry> entries) : entries(std::move(entries)), created(true)
{
    BuildSearchColumns();
}

void CPalette::BuildSearchColumns()
{
    const std::size_t count = entries.size();
    // Rounds up to whole blocks: 17 entries give 32 columns, 15 of them padding at kFarAway.
    const std::size_t padded = (count + kSearchBlock - 1) / kSearchBlock * kSearchBlock;
    searchRed.assign(padded, kFarAway);
    searchGreen.assign(padded, kFarAway);
    searchBlue.assign(padded, kFarAway);
    for (std::size_t i = 0; i < count; ++i) {
        searchRed[i] = entries[i].red;
        searchGreen[i] = entries[i].green;
        searchBlue[i] = entries[i].blue;
    }
}

int CPalette::GetEntry(int index, PaletteEntry& entry) const
{
    if (index < 0 || index >= GetEntryCount())
        return 0;
    entry = entries[static_cast<std::size_t>(index)];
    return 1;
}

void CPalette::SetEntries(std::vector<PaletteEntry> newEntries)
{
    entries = std::move(newEntries);
    created = true;
    BuildSearchColumns();
    cacheKeys.clear();
    cacheValues.clear();
}

int CPalette::Search(int red, int green, int blue) const
{
    const std::size_t padded = searchRed.size();
    // Only an empty palette gives zero columns, since one entry already fills a block.
    if (padded == 0)
        return -1;
    const std::int16_t* reds = searchRed.data();
    const std::int16_t* greens = searchGreen.data();
    const std::int16_t* blues = searchBlue.data();
    // First the least distance of each block (fixed-size loops without branches), then
    // the first entry at the least distance: the first of equally near entries wins.
    std::int32_t bestDistance = INT32_MAX;
    std::size_t bestBlock = 0;
    for (std::size_t block = 0; block < padded; block += kSearchBlock) {
        std::int32_t blockBest = INT32_MAX;
        for (int k = 0; k < kSearchBlock; ++k) {
            // 16-bit differences let the compiler square and add them pairwise.
            const auto dr = static_cast<std::int16_t>(reds[block + k] - red);
            const auto dg = static_cast<std::int16_t>(greens[block + k] - green);
            const auto db = static_cast<std::int16_t>(blues[block + k] - blue);
            const std::int32_t distance = dr * dr + dg * dg + db * db;
            blockBest = distance < blockBest ? distance : blockBest;
        }
        // A strict comparison keeps the earlier block on a tie, which matches the rule that the
        // first entry wins.
        if (blockBest < bestDistance) {
            bestDistance = blockBest;
            bestBlock = block;
        }
    }
    // No end test is needed: the best block holds an entry at exactly bestDistance. Padding can
    // never be that entry, because its distance is above every real one.
    for (std::size_t i = bestBlock;; ++i) {
        const std::int32_t dr = reds[i] - red;
        const std::int32_t dg = greens[i] - green;
        const std::int32_t db = blues[i] - blue;
        if (dr * dr + dg * dg + db * db == bestDistance)
            return static_cast<int>(i);
    }
}

int CPalette::LookUpAndRemember(std::uint32_t key, std::uint32_t slot) const
{
    // The colour sits in the key's low 24 bits; the 0x01 top byte keeps black apart from an empty
    // slot's 0.
    const int index = Search(static_cast<int>((key >> 16) & 0xFF), static_cast<int>((key >> 8) & 0xFF),
                             static_cast<int>(key & 0xFF));
    // The cache is only worth its 24 KB once a palette is looked up at all.
    if (cacheKeys.empty()) {
        // Zeroed keys mark every slot empty, because every real key has its top byte set.
        cacheKeys.assign(kCacheSlots, 0);
        cacheValues.assign(kCacheSlots, 0);
    }
    cacheKeys[slot] = key;
    cacheValues[slot] = static_cast<std::int16_t>(index);
    return index;
}

int CreatePaletteFromArrays(CPalette& palette, int count, const std::uint8_t* red,
                            const std::uint8_t* green, const std::uint8_t* blue)
{
    // An already-created palette is refused rather than overwritten. A count of 0 with null arrays
    // still yields a created palette that has no entries.
    if (palette.IsCreated() || count < 0 || count > kMaxPaletteEntries || (count > 0 && !red))
        return 0;
    // So red alone gives gray entries (r, r, r).
    if (!green)
        green = red;
    if (!blue)
        blue = green;
    std::vector<PaletteEntry> entries(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        entries[static_cast<std::size_t>(i)] = PaletteEntry{red[i], green[i], blue[i]};
    palette.SetEntries(std::move(entries));
    return 1;
}

int NearestPaletteIndex(const CPalette* palette, std::uint8_t red, std::uint8_t green,
                        std::uint8_t blue)
{
    return palette ? palette->NearestIndex(red, green, blue) : -1;
}

int GetPaletteEntryRGB(const CPalette* palette, int index, std::uint8_t& red, std::uint8_t& green,
                       std::uint8_t& blue)
{
    PaletteEntry entry;
    // GetEntry still checks the index against the real entry count; the 255 test only mirrors the
    // 8-bit pixel range.
    if (!palette || index < 0 || index > 255 || !palette->GetEntry(index, entry))
        return 0;
    red = entry.red;
    green = entry.green;
    blue = entry.blue;
    return 1;
}

std::unique_ptr<CPalette> CopyPalette(const CPalette& palette)
{
    // The new palette builds its own search columns and starts without a cache.
    return std::make_unique<CPalette>(palette.GetEntries());
}
