#include "convert/halftone.h"

#include <array>
#include <cstdint>
#include <vector>

#include "image/image_object.h"

namespace {

// Threshold matrix of the ordered dither, entry 4 x (x mod 4) + (y mod 4): the first
// index is x.
constexpr std::array<int, 16> kThresholds = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

// 2 and 4 levels have their own rules; every other count is treated as 16.
int UsedLevels(int levels)
{
    return (levels == 2 || levels == 4) ? levels : 16;
}

// Level of a gray value (or of an error-diffusion sum, which may lie outside 0..255).
// The divisions truncate toward zero; the result is not limited.
int LevelOf(int value, int levels)
{
    if (levels == 2)
        return value > 127 ? 1 : 0;
    if (levels == 4)
        return (value + 43) / 85;
    return (value + 9) / 17;
}

int ValueOf(int level, int levels)
{
    return level * (levels == 2 ? 255 : levels == 4 ? 85 : 17);
}

// The ordered dither's step scaled to the level spacing: x 16 at 2 levels, x 5 at 4.
int DitherStep(int threshold, int levels)
{
    const int t = threshold - 8;
    return levels == 2 ? t * 16 : levels == 4 ? t * 5 : t;
}

// Calls rowFunction(row, y) for y = 0 .. height - 1 with the row's gray values, and stores
// what it leaves in the row as the new pixel values. An 8-bit store is worked on in place;
// any other picture goes through GetIndex and SetIndex, a row at a time.
template <class RowFunction>
void ForEachRow(CImageObject& work, RowFunction rowFunction)
{
    const int width = work.GetWidth();
    const int height = work.GetHeight();
    if (width <= 0 || height <= 0)
        return;
    std::uint8_t* bits = work.GetBits();
    const int lineBytes = work.GetLineBytes();
    const bool direct = bits != nullptr && work.GetDepth() == 8 && lineBytes >= width;
    std::vector<std::uint8_t> scratch(direct ? 0 : static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = direct ? bits + static_cast<std::ptrdiff_t>(y) * lineBytes : scratch.data();
        if (!direct) {
            for (int x = 0; x < width; ++x)
                row[x] = static_cast<std::uint8_t>(work.GetIndex(x, y) & 0xFF);
        }
        rowFunction(row, y);
        if (!direct) {
            for (int x = 0; x < width; ++x)
                (void)work.SetIndex(x, y, row[x]);
        }
    }
}

// Error diffusion's quantiser for the sums that actually occur: the level and the value of
// that level (as a double, ready for the error) for every integer sum in a range that
// holds them all with room to spare. Sums outside it are computed by the formulas.
class CDiffusionQuantizer {
public:
    explicit CDiffusionQuantizer(int levels) : levels(levels)
    {
        for (int i = kLowest; i <= kHighest; ++i) {
            const int level = Limit(LevelOf(i, levels));
            levelOf[static_cast<std::size_t>(i - kLowest)] = static_cast<std::uint8_t>(level);
            valueOf[static_cast<std::size_t>(i - kLowest)] = ValueOf(level, levels);
        }
    }

    // The level of the integer sum i, limited to levels - 1 but not below; its value.
    int Level(int i, double& value) const
    {
        const unsigned slot = static_cast<unsigned>(i - kLowest);
        if (slot < static_cast<unsigned>(kHighest - kLowest + 1)) {
            value = valueOf[slot];
            return levelOf[slot];
        }
        const int level = Limit(LevelOf(i, levels));
        value = ValueOf(level, levels);
        return level;
    }

private:
    // An error passed on stays within about half a level step of 0 (a whole step at 2
    // levels), so the sums stay within -128 .. 383.
    static constexpr int kLowest = -256;
    static constexpr int kHighest = 511;

    int Limit(int level) const { return level > levels - 1 ? levels - 1 : level; }

    int levels;
    std::array<std::uint8_t, kHighest - kLowest + 1> levelOf{};
    std::array<double, kHighest - kLowest + 1> valueOf{};
};

// a + b in double precision, kept as a 32-bit float: how every error entry accumulates.
float Accumulate(float entry, double share)
{
    return static_cast<float>(static_cast<double>(entry) + share);
}

}  // namespace

void QuantizePlain(CImageObject& work, int levels)
{
    levels = UsedLevels(levels);
    std::array<std::uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v)
        table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(LevelOf(v, levels));
    const int width = work.GetWidth();
    ForEachRow(work, [&](std::uint8_t* row, int) {
        for (int x = 0; x < width; ++x)
            row[x] = table[row[x]];
    });
}

void DitherOrdered(CImageObject& work, int levels)
{
    levels = UsedLevels(levels);
    // One table per matrix entry: the level of every gray value at that phase.
    std::array<std::array<std::uint8_t, 256>, 16> tables{};
    for (int entry = 0; entry < 16; ++entry) {
        const int step = DitherStep(kThresholds[static_cast<std::size_t>(entry)], levels);
        for (int v = 0; v < 256; ++v) {
            int shifted = v + step;
            shifted = shifted < 0 ? 0 : shifted > 255 ? 255 : shifted;
            tables[static_cast<std::size_t>(entry)][static_cast<std::size_t>(v)] =
                static_cast<std::uint8_t>(LevelOf(shifted, levels));
        }
    }
    const int width = work.GetWidth();
    ForEachRow(work, [&](std::uint8_t* row, int y) {
        const std::array<std::uint8_t, 256>* phase[4];
        for (int xPhase = 0; xPhase < 4; ++xPhase)
            phase[xPhase] = &tables[static_cast<std::size_t>(4 * xPhase + (y & 3))];
        for (int x = 0; x < width; ++x)
            row[x] = (*phase[x & 3])[row[x]];
    });
}

void DiffuseError(CImageObject& work, int levels)
{
    levels = UsedLevels(levels);
    const int width = work.GetWidth();
    if (width <= 0 || work.GetHeight() <= 0)
        return;
    const CDiffusionQuantizer quantizer(levels);
    // Errors received by the row being processed, and those collected for the row after
    // it. One entry past the right edge takes the error sent beyond the last pixel, so the
    // inner loop needs no test for x + 1 < width; that entry is never read as a pixel's.
    std::vector<float> current(static_cast<std::size_t>(width) + 1);
    std::vector<float> next(static_cast<std::size_t>(width) + 1);
    ForEachRow(work, [&](std::uint8_t* row, int) {
        current.swap(next);
        // The three entries of `next` that the pixels around x still add to live in
        // registers, in the same order of additions, and each is stored once complete:
        // entry x - 1 gets 3/16 from x - 2, 5/16 from x - 1 and 1/16 from x.
        float nextLeft = 0.0F;   // next[x - 1]
        float nextHere = 0.0F;   // next[x]
        float carry = current[0];  // current[x], with the 7/16 from x - 1
        for (int x = 0; x < width; ++x) {
            const double sum = static_cast<double>(row[x]) + static_cast<double>(carry);
            double levelValue = 0.0;
            const int level = quantizer.Level(static_cast<int>(sum), levelValue);
            const double error = sum - levelValue;
            carry = Accumulate(current[static_cast<std::size_t>(x) + 1], error * 0.4375);
            const float nextRight = Accumulate(0.0F, error * 0.1875);
            nextHere = Accumulate(nextHere, error * 0.3125);
            if (x > 0)
                next[static_cast<std::size_t>(x) - 1] = Accumulate(nextLeft, error * 0.0625);
            nextLeft = nextHere;
            nextHere = nextRight;
            row[x] = static_cast<std::uint8_t>(level);
        }
        next[static_cast<std::size_t>(width) - 1] = nextLeft;
        next[static_cast<std::size_t>(width)] = nextHere;
    });
}
