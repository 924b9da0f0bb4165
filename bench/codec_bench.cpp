// The RLE and LZ77 codecs on the pixel data of image records, with zlib's compress2 at
// level 6 on the same bytes as a yardstick measured in the same run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/synthetic_photo.h"
#include "convert/encode_lz77.h"
#include "convert/encode_rle.h"
#include "convert/halftone.h"
#include "image/image_object.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The largest record that the dialog lets through is a little under this.
constexpr int kRecordPixelBytes = 65535;
// At 16 levels a row packs into 182 bytes, so 362 rows make 65884 bytes, which the trim below cuts
// to kRecordPixelBytes; at 2 levels a row is 46 bytes, 16652 in all.
constexpr int kPhotoSide = 362;

// The photo halftoned by error diffusion and packed as a record holds it: rows top first,
// s = levels - 1 - L, the first pixel in the high bits, rows padded to an even byte count.
Bytes DitheredRecord(int levels)
{
    CImageObject work;
    FillSyntheticPhoto(work, kPhotoSide, kPhotoSide);
    DiffuseError(work, levels);
    // 4 bits a pixel unless there are only 2 levels, which take 1 bit.
    const int bits = levels == 2 ? 1 : 4;
    const int perByte = 8 / bits;
    const int padTo = levels == 2 ? 16 : 4;
    // The width is rounded up to padTo pixels before dividing: for 4 bits, (362 + 3) / 4 * 4 = 364
    // pixels, 182 bytes; for 1 bit, 368 pixels, 46 bytes.
    const int rowBytes = (kPhotoSide + padTo - 1) / padTo * padTo / perByte;
    Bytes pixels(static_cast<std::size_t>(rowBytes) * kPhotoSide, 0);
    for (int r = 0; r < kPhotoSide; ++r) {
        // Record row r is picture row kPhotoSide - 1 - r.
        const int y = kPhotoSide - 1 - r;
        for (int x = 0; x < kPhotoSide; ++x) {
            // The stored shade counts down from the top level, so index 0 becomes s = levels - 1.
            const int s = (levels - 1) - work.GetIndex(x, y);
            // Earlier pixels take higher bits: at 4 bits an even x shifts by 4 and an odd x by 0;
            // at 1 bit x % 8 == 0 shifts by 7.
            const int shift = 8 - bits * (x % perByte + 1);
            // The buffer starts at zero, so OR sets only this pixel's bits.
            pixels[static_cast<std::size_t>(r * rowBytes + x / perByte)] |= static_cast<std::uint8_t>(s << shift);
        }
    }
    if (pixels.size() > kRecordPixelBytes)
        pixels.resize(kRecordPixelBytes);
    return pixels;
}

Bytes RandomBytes()
{
    // A fixed seed gives every run the same bytes; each byte is the generator's value cut to its
    // low 8 bits.
    std::mt19937 random(99);
    Bytes bytes(kRecordPixelBytes);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

struct DataSet {
    const char* name;
    Bytes pixels;
};

// Built on the first call, which each benchmark makes before its timed loop; the order here is the
// index that AllDataSets passes as the argument.
const std::vector<DataSet>& DataSets()
{
    static const std::vector<DataSet> sets = {
        {"dithered16", DitheredRecord(16)},
        {"dithered1", DitheredRecord(2)},
        {"zeros", Bytes(kRecordPixelBytes, 0)},
        {"random", RandomBytes()},
    };
    return sets;
}

const DataSet& Pick(const benchmark::State& state)
{
    return DataSets()[static_cast<std::size_t>(state.range(0))];
}

// Throughput counts the input bytes of every iteration; "encoded" is the size of the last output.
void Finish(benchmark::State& state, const DataSet& set, int encodedBytes)
{
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(set.pixels.size()));
    state.counters["input"] = static_cast<double>(set.pixels.size());
    state.counters["encoded"] = encodedBytes;
    state.SetLabel(set.name);
}

void BM_EncodeRle(benchmark::State& state)
{
    const DataSet& set = Pick(state);
    const int count = static_cast<int>(set.pixels.size());
    // Sized to the codec's worst case so that no input can overrun it.
    Bytes out(static_cast<std::size_t>(RleWorstCaseBytes(count)));
    int written = 0;
    for (auto _ : state) {
        written = EncodeRle(out.data(), set.pixels.data(), count);
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, set, written);
}

void BM_DecodeRle(benchmark::State& state)
{
    const DataSet& set = Pick(state);
    const int count = static_cast<int>(set.pixels.size());
    Bytes stream(static_cast<std::size_t>(RleWorstCaseBytes(count)));
    // Encoded once, outside the timing, and cut to the written length so that the decoder gets
    // just the stream.
    stream.resize(static_cast<std::size_t>(EncodeRle(stream.data(), set.pixels.data(), count)));
    Bytes out(set.pixels.size());
    for (auto _ : state) {
        const int decoded = DecodeRle(out.data(), count, stream.data(), static_cast<int>(stream.size()));
        benchmark::DoNotOptimize(decoded);
    }
    Finish(state, set, static_cast<int>(stream.size()));
}

void BM_EncodeLz77(benchmark::State& state)
{
    const DataSet& set = Pick(state);
    const int count = static_cast<int>(set.pixels.size());
    Bytes out(static_cast<std::size_t>(Lz77WorstCaseBytes(count)));
    int written = 0;
    for (auto _ : state) {
        written = EncodeLz77(out.data(), set.pixels.data(), count);
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, set, written);
}

void BM_DecodeLz77(benchmark::State& state)
{
    const DataSet& set = Pick(state);
    const int count = static_cast<int>(set.pixels.size());
    Bytes stream(static_cast<std::size_t>(Lz77WorstCaseBytes(count)));
    stream.resize(static_cast<std::size_t>(EncodeLz77(stream.data(), set.pixels.data(), count)));
    Bytes out(set.pixels.size());
    for (auto _ : state) {
        const int decoded = DecodeLz77(out.data(), count, stream.data(), static_cast<int>(stream.size()));
        benchmark::DoNotOptimize(decoded);
    }
    Finish(state, set, static_cast<int>(stream.size()));
}

void BM_ZlibCompressLevel6(benchmark::State& state)
{
    const DataSet& set = Pick(state);
    Bytes out(compressBound(static_cast<uLong>(set.pixels.size())));
    uLongf written = 0;
    for (auto _ : state) {
        // compress2 reads this as the room in `out` and writes back the compressed length, so it
        // is reset each pass.
        written = static_cast<uLongf>(out.size());
        const int result = compress2(out.data(), &written, set.pixels.data(),
                                     static_cast<uLong>(set.pixels.size()), 6);
        benchmark::DoNotOptimize(result);
    }
    Finish(state, set, static_cast<int>(written));
}

void AllDataSets(benchmark::internal::Benchmark* benchmark)
{
    // One argument for each of the four data sets.
    for (int i = 0; i < 4; ++i)
        benchmark->Arg(i);
    benchmark->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_EncodeRle)->Apply(AllDataSets);
BENCHMARK(BM_DecodeRle)->Apply(AllDataSets);
BENCHMARK(BM_EncodeLz77)->Apply(AllDataSets);
BENCHMARK(BM_DecodeLz77)->Apply(AllDataSets);
BENCHMARK(BM_ZlibCompressLevel6)->Apply(AllDataSets);

BENCHMARK_MAIN();
