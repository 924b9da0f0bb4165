// Loading a 4000 x 3000 photograph-like picture of 256 colours from a GIF file, with the
// same picture as a PNG file loaded in the same run for comparison. Both files are written
// once, before the first measurement, into a temporary folder removed at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "bench/synthetic_photo.h"
#include "convert/picture_load.h"
#include "convert/extension.h"
#include "image/image_object.h"
#include "support/fixtures/image_writers.h"
#include "support/fixtures/picture_writers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A warm ramp, so the palette is not a gray one the reader could treat specially.
std::vector<Rgb> RampPalette()
{
    std::vector<Rgb> out;
    for (int i = 0; i < 256; ++i)
        out.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3 / 4),
                       static_cast<std::uint8_t>(i / 2)});
    return out;
}

// The picture's indices, top row first.
Bytes PhotoIndices()
{
    CImageObject photo;
    FillSyntheticPhoto(photo, kWidth, kHeight);
    Bytes out;
    out.reserve(static_cast<std::size_t>(kWidth) * kHeight);
    for (int row = 0; row < kHeight; ++row) {
        for (int x = 0; x < kWidth; ++x)
            out.push_back(static_cast<std::uint8_t>(photo.GetIndex(x, kHeight - 1 - row)));
    }
    return out;
}

// The picture as one GIF image of 8-bit codes (the tests' writer, a plain LZW encoder
// that clears its table when full) with `palette` as the global table.
Bytes GifFile(const Bytes& pixels, const std::vector<Rgb>& palette)
{
    GifLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.globalTable = palette;
    GifImageLayout image;
    image.width = kWidth;
    image.height = kHeight;
    image.pixels = pixels;
    layout.images.push_back(std::move(image));
    return MakeGif(layout);
}

// An 8-bit palette PNG of the same picture, at libpng's default compression.
Bytes PngFile(const Bytes& pixels, const std::vector<Rgb>& palette)
{
    PngImage png;
    png.width = kWidth;
    png.height = kHeight;
    png.colorType = 3;
    png.palette = palette;
    png.samples.assign(pixels.begin(), pixels.end());
    return EncodePng(png);
}

// The two files, written on first use and removed when the program ends.
struct Files {
    std::filesystem::path folder;
    std::string gif;
    std::string png;
    Bytes pixels;
    bool ready = false;

    Files()
    {
        folder = std::filesystem::temp_directory_path() / ("quillmark-gif-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        gif = (folder / "photo.gif").string();
        png = (folder / "photo.png").string();
        pixels = PhotoIndices();
        const std::vector<Rgb> palette = RampPalette();
        ready = WriteBytes(gif, GifFile(pixels, palette)) && WriteBytes(png, PngFile(pixels, palette));
    }
    ~Files()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const Files& TheFiles()
{
    static const Files files;
    return files;
}

// A load that decodes the wrong picture would make its speed meaningless.
bool SamePicture(const CImageObject& picture, const Bytes& pixels)
{
    if (picture.GetWidth() != kWidth || picture.GetHeight() != kHeight)
        return false;
    for (int row = 0; row < kHeight; row += 97) {
        for (int x = 0; x < kWidth; ++x) {
            if (picture.GetIndex(x, kHeight - 1 - row) != pixels[static_cast<std::size_t>(row) * kWidth + x])
                return false;
        }
    }
    return true;
}

void LoadBenchmark(benchmark::State& state, int type)
{
    const Files& files = TheFiles();
    if (!files.ready) {
        state.SkipWithError("could not write the picture files");
        return;
    }
    const std::string& path = type == kFileTypeGif ? files.gif : files.png;
    {
        CImageObject check;
        if (LoadPicture(path, type, check) != ReadResult::kRead || !SamePicture(check, files.pixels)) {
            state.SkipWithError("the reader does not give back the picture");
            return;
        }
    }
    for (auto _ : state) {
        CImageObject picture;
        const int loaded = LoadPicture(path, type, picture) != ReadResult::kFailed ? 1 : 0;
        benchmark::DoNotOptimize(loaded);
        benchmark::DoNotOptimize(picture.GetBits());
    }
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

void BM_LoadGif(benchmark::State& state)
{
    LoadBenchmark(state, kFileTypeGif);
}
BENCHMARK(BM_LoadGif)->Unit(benchmark::kMillisecond);

void BM_LoadPngSamePicture(benchmark::State& state)
{
    LoadBenchmark(state, kFileTypePng);
}
BENCHMARK(BM_LoadPngSamePicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
