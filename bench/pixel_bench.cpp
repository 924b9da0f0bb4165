/*
 * Times per-pixel access on a 1024 x 768 CImageObject: GetRGB reads from an 8-bit picture after
 * SetGrayPalette(256) and from a 24-bit one, SetRGB writes into an 8-bit picture after
 * SetGrayPalette(128), and SetIndex writes into a 4-bit one. Each picture is created once, outside
 * the timed loop.
 */
#include <benchmark/benchmark.h>

#include <cstdint>

#include "image/image_object.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// The conversion's read of a palette picture: GetRGB for every pixel.
void BM_GetRGBPalettePicture(benchmark::State& state)
{
    CImageObject picture;
    picture.Create(kWidth, kHeight, 8, -1);
    picture.GetImplementation()->SetGrayPalette(256);
    for (auto _ : state) {
        unsigned sum = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t r = 0, g = 0, b = 0;
                (void)picture.GetRGB(x, y, r, g, b);
                // Summing one channel and handing the sum to DoNotOptimize keeps the reads from
                // being dropped as unused.
                sum += r;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    // Items are pixels, 786,432 per iteration, so the reported rate is pixels per second.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_GetRGBPalettePicture);

void BM_GetRGBDirectColour(benchmark::State& state)
{
    CImageObject picture;
    picture.Create(kWidth, kHeight, 24, -1);
    for (auto _ : state) {
        unsigned sum = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t r = 0, g = 0, b = 0;
                (void)picture.GetRGB(x, y, r, g, b);
                sum += g;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_GetRGBDirectColour);

// The preview's paint: SetRGB of gray levels into a palette picture (nearest lookups).
void BM_SetRGBPalettePicture(benchmark::State& state)
{
    CImageObject picture;
    picture.Create(kWidth, kHeight, 8, -1);
    picture.GetImplementation()->SetGrayPalette(128);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // (x >> 4) & 3 is zero only for the first 16 of every 64 columns, so x 0..15 give
                // 0 and x 16..63 give 255: long runs of one colour.
                const auto v = static_cast<std::uint8_t>((x >> 4) & 3 ? 255 : 0);
                (void)picture.SetRGB(x, y, v, v, v);
            }
        }
        // Marking the pixel store as used keeps the writes from being dropped.
        benchmark::DoNotOptimize(picture.GetBits());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_SetRGBPalettePicture);

void BM_SetIndexFourBits(benchmark::State& state)
{
    CImageObject picture;
    picture.Create(kWidth, kHeight, 4, -1);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                (void)picture.SetIndex(x, y, x ^ y);
        benchmark::DoNotOptimize(picture.GetBits());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_SetIndexFourBits);

}  // namespace

BENCHMARK_MAIN();
