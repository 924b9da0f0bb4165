// The three halftoning methods on a 4000 x 3000 gray picture, in megapixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/synthetic_photo.h"
#include "convert/halftone.h"
#include "image/image_object.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

using Method = void (*)(CImageObject&, int);

// Halftones a fresh copy of the photo in every iteration; restoring the gray values is
// not timed.
void RunMethod(benchmark::State& state, Method method)
{
    const int levels = static_cast<int>(state.range(0));
    CImageObject work;
    FillSyntheticPhoto(work, kWidth, kHeight);
    const std::size_t storeBytes = static_cast<std::size_t>(work.GetLineBytes()) * kHeight;
    const std::vector<std::uint8_t> gray(work.GetBits(), work.GetBits() + storeBytes);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.GetBits(), gray.data(), storeBytes);
        state.ResumeTiming();
        method(work, levels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{kWidth} * kHeight);
}

void BM_QuantizePlain(benchmark::State& state) { RunMethod(state, QuantizePlain); }
void BM_DitherOrdered(benchmark::State& state) { RunMethod(state, DitherOrdered); }
void BM_DiffuseError(benchmark::State& state) { RunMethod(state, DiffuseError); }

void Levels(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("levels")->Arg(2)->Arg(16)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_QuantizePlain)->Apply(Levels);
BENCHMARK(BM_DitherOrdered)->Apply(Levels);
BENCHMARK(BM_DiffuseError)->Apply(Levels);

BENCHMARK_MAIN();
