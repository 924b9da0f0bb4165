#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "image/palette.h"

namespace {

CPalette RandomPalette(int count)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<PaletteEntry> entries(static_cast<std::size_t>(count));
    for (PaletteEntry& e : entries)
        e = PaletteEntry{static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random)),
                         static_cast<std::uint8_t>(byte(random))};
    return CPalette(std::move(entries));
}

// The preview's common case: neighbouring pixels of one colour. Goal: under 10 ns.
void BM_NearestRepeatedColour(benchmark::State& state)
{
    const CPalette palette = RandomPalette(static_cast<int>(state.range(0)));
    std::uint8_t red = 120, green = 60, blue = 200;
    for (auto _ : state) {
        benchmark::DoNotOptimize(red);
        benchmark::DoNotOptimize(palette.NearestIndex(red, green, blue));
    }
}
BENCHMARK(BM_NearestRepeatedColour)->Arg(128)->Arg(256);

// Every lookup a colour not seen for millions of lookups: the full search each time.
void BM_NearestColdColour(benchmark::State& state)
{
    const CPalette palette = RandomPalette(static_cast<int>(state.range(0)));
    std::uint32_t colour = 0;
    for (auto _ : state) {
        // An odd step walks all 2^24 colours before it repeats one.
        colour = (colour + 0x9E3779u) & 0xFFFFFFu;
        benchmark::DoNotOptimize(palette.NearestIndex(static_cast<std::uint8_t>(colour >> 16),
                                                      static_cast<std::uint8_t>(colour >> 8),
                                                      static_cast<std::uint8_t>(colour)));
    }
}
BENCHMARK(BM_NearestColdColour)->Arg(16)->Arg(128)->Arg(256);

// A smooth picture: a slow gradient, so most colours recur within a few lookups.
void BM_NearestGradient(benchmark::State& state)
{
    const CPalette palette = RandomPalette(128);
    int x = 0;
    for (auto _ : state) {
        x = (x + 1) & 0xFFFFF;
        const auto red = static_cast<std::uint8_t>(x >> 12);
        const auto green = static_cast<std::uint8_t>(x >> 13);
        const auto blue = static_cast<std::uint8_t>(255 - (x >> 12));
        benchmark::DoNotOptimize(palette.NearestIndex(red, green, blue));
    }
}
BENCHMARK(BM_NearestGradient);

}  // namespace

BENCHMARK_MAIN();
