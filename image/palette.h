#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct PaletteEntry {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const PaletteEntry&) const = default;
};

// The most entries a picture's palette can use: pixel values are at most 8 bits.
constexpr int kMaxPaletteEntries = 256;

// A picture's logical palette: a plain list of colours. A palette starts "not created"
// (no entries); CreatePaletteFromArrays fills it once, as the platform palette was.
class CPalette {
public:
    CPalette() = default;
    explicit CPalette(std::vector<PaletteEntry> entries);

    [[nodiscard]] int IsCreated() const { return created ? 1 : 0; }
    [[nodiscard]] int GetEntryCount() const { return static_cast<int>(entries.size()); }
    [[nodiscard]] const std::vector<PaletteEntry>& GetEntries() const { return entries; }
    // 1 and the entry when 0 <= index < count, else 0 and `entry` untouched.
    [[nodiscard]] int GetEntry(int index, PaletteEntry& entry) const;
    // Replaces the entries (the palette becomes created); drops the lookup cache.
    void SetEntries(std::vector<PaletteEntry> newEntries);
    // Index of the entry with the least squared distance to the colour (the first one
    // wins a tie); -1 for a palette without entries. Repeated colours are answered from
    // a cache, so the calling picture must not be shared between threads while it looks up.
    [[nodiscard]] int NearestIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const
    {
        const std::uint32_t key = CacheKey(red, green, blue);
        const std::uint32_t slot = CacheSlot(key);
        if (!cacheKeys.empty() && cacheKeys[slot] == key)
            return cacheValues[slot];
        return LookUpAndRemember(key, slot);
    }

private:
    // Direct-mapped cache of recent lookups: key is 0x01RRGGBB (0 = empty slot).
    static constexpr int kCacheBits = 12;
    static constexpr int kCacheSlots = 1 << kCacheBits;

    static std::uint32_t CacheKey(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
    {
        return 0x01000000u | (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | blue;
    }
    // A multiplicative hash spreads the neighbouring colours of a gradient over the slots.
    static std::uint32_t CacheSlot(std::uint32_t key)
    {
        return (key * 0x9E3779B1u) >> (32 - kCacheBits);
    }
    int LookUpAndRemember(std::uint32_t key, std::uint32_t slot) const;
    int Search(int red, int green, int blue) const;
    void BuildSearchColumns();

    std::vector<PaletteEntry> entries;
    bool created = false;
    // The entries again as columns, padded to whole blocks with entries far from every
    // colour, so that the search runs over fixed-size blocks the compiler can vectorise.
    static constexpr int kSearchBlock = 16;
    std::vector<std::int16_t> searchRed, searchGreen, searchBlue;
    mutable std::vector<std::uint32_t> cacheKeys;  // allocated by the first lookup
    mutable std::vector<std::int16_t> cacheValues;
};

// 0 when `palette` already holds a created palette, count is outside 0..256 or red is
// missing for a count above 0; otherwise fills it with `count` entries (red[i], green[i],
// blue[i]), where a missing green means red and then a missing blue means green, and answers 1.
[[nodiscard]] int CreatePaletteFromArrays(CPalette& palette, int count, const std::uint8_t* red,
                                          const std::uint8_t* green, const std::uint8_t* blue);
// The nearest entry's index, or -1 without a palette or entries.
[[nodiscard]] int NearestPaletteIndex(const CPalette* palette, std::uint8_t red, std::uint8_t green,
                                      std::uint8_t blue);
// 0 when index is outside 0..255 or the palette cannot give the entry; else 1 and the colour.
[[nodiscard]] int GetPaletteEntryRGB(const CPalette* palette, int index, std::uint8_t& red,
                                     std::uint8_t& green, std::uint8_t& blue);
// A new palette with the same entries; the caller owns it.
[[nodiscard]] std::unique_ptr<CPalette> CopyPalette(const CPalette& palette);
