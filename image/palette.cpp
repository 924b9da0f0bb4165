#include "image/palette.h"

#include <utility>

CPalette::CPalette(std::vector<PaletteEntry> entries) : entries(std::move(entries)), created(true)
{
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
    cacheKeys.clear();
    cacheValues.clear();
}

int CPalette::Search(int red, int green, int blue) const
{
    int bestIndex = -1;
    int bestDistance = 3 * 255 * 255 + 1;
    const int count = GetEntryCount();
    for (int i = 0; i < count; ++i) {
        const PaletteEntry& entry = entries[static_cast<std::size_t>(i)];
        const int dr = entry.red - red;
        const int dg = entry.green - green;
        const int db = entry.blue - blue;
        const int distance = dr * dr + dg * dg + db * db;
        // Strictly less: the first of equally near entries stays.
        if (distance < bestDistance) {
            bestDistance = distance;
            bestIndex = i;
            if (distance == 0)
                break;
        }
    }
    return bestIndex;
}

int CPalette::LookUpAndRemember(std::uint32_t key, std::uint32_t slot) const
{
    const int index = Search(static_cast<int>((key >> 16) & 0xFF), static_cast<int>((key >> 8) & 0xFF),
                             static_cast<int>(key & 0xFF));
    // The cache is only worth its 24 KB once a palette is looked up at all.
    if (cacheKeys.empty()) {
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
    if (palette.IsCreated() || count < 0 || count > kMaxPaletteEntries || (count > 0 && !red))
        return 0;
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
    if (!palette || index < 0 || index > 255 || !palette->GetEntry(index, entry))
        return 0;
    red = entry.red;
    green = entry.green;
    blue = entry.blue;
    return 1;
}

std::unique_ptr<CPalette> CopyPalette(const CPalette& palette)
{
    return std::make_unique<CPalette>(palette.GetEntries());
}
