#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "convert/atomic_file.h"
#include "convert/conversion.h"
#include "convert/convert_image.h"
#include "convert/palm_database.h"
#include "image/image_object.h"

namespace {

// A photograph-like 24-bit picture: smooth shading with some texture on it.
CImageObject MakePhoto(int width, int height)
{
    CImageObject picture;
    picture.Create(width, height, 24, -1);
    std::uint32_t noise = 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = static_cast<int>(noise >> 28) - 8;
            const auto shade = [&](int base) { return static_cast<std::uint8_t>(std::clamp(base + grain, 0, 255)); };
            (void)picture.SetRGB(x, y, shade(x * 255 / width), shade(y * 255 / height), shade((x + y) * 127 / (width + height) + 64));
        }
    }
    return picture;
}

// An 8-bit picture with a 128-entry colour palette, as the JPEG reader makes them.
CImageObject MakePalettePicture(int width, int height)
{
    CImageObject picture;
    picture.Create(width, height, 8, -1);
    std::uint8_t red[128], green[128], blue[128];
    for (int i = 0; i < 128; ++i) {
        red[i] = static_cast<std::uint8_t>(i * 2);
        green[i] = static_cast<std::uint8_t>((i * 37) % 256);
        blue[i] = static_cast<std::uint8_t>(255 - i * 2);
    }
    picture.SetPaletteRGB(128, red, green, blue);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            (void)picture.SetIndex(x, y, ((x / 7) + (y / 5) * 3) % 128);
    }
    return picture;
}

// On the disk the file's flush before the rename dominates; /dev/shm (memory, where the
// flush costs nothing) shows the conversion and the write themselves.
std::string OutputPath(bool onDisk, const char* name)
{
    const std::filesystem::path folder =
        !onDisk && std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    return (folder / (std::string("quillmark-bench-") + std::to_string(::getpid()) + "-" + name)).string();
}

// File mode of the default settings (4 grays, error diffusion, gamma 1.2) on a 362 x 362
// picture, writing the database each time. Arguments: compression, 1 for the disk.
void BM_ConvertFile362(benchmark::State& state)
{
    const CImageObject picture = MakePhoto(362, 362);
    ConvertOptions options;
    options.compression = CompressionFromInt(static_cast<int>(state.range(0))).value_or(Compression::kNone);
    options.title = "bench";
    const std::string path = OutputPath(state.range(1) != 0, "convert.pdb");
    for (auto _ : state) {
        const Result<std::vector<std::uint8_t>> database = ConvertPicture(picture, options, DatabaseTimeNow());
        if (!database || !WriteFileReplacing(path, database.Value().data(), database.Value().size()).Written())
            state.SkipWithError("the database was not written");
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_ConvertFile362)
    ->ArgNames({"compression", "disk"})
    ->ArgsProduct({{kCompressNone, kCompressRle, kCompressLz77}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Preview mode on a 4000 x 3000 palette picture, 4 grays and error diffusion.
void BM_Preview4000x3000(benchmark::State& state)
{
    const CImageObject picture = MakePalettePicture(4000, 3000);
    const ConvertOptions options;
    for (auto _ : state) {
        auto preview = ConvertToPreview(picture, options);
        benchmark::DoNotOptimize(preview.get());
    }
}
BENCHMARK(BM_Preview4000x3000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
