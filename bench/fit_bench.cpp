// Fitting photos to the handheld's screen: a 4000 x 3000 quality-90 JPEG loaded into a
// 160 x 160 box (reduced DCT decode, then linear-light resampling) beside the same file's
// whole decode at original size, and a 4000 x 3000 PNG fitted beside its decode alone.
// Also the header read of a few hundred bytes that claim 16000 x 16000, and long thin
// pictures of 65536 to 1048576 x 3 fitted into the box, whose cost must follow their pixels.
//
// Run as `bench_fit convert FILE OUT.pdb` it is a whole-process driver instead: it loads
// FILE fitted into 160 x 160 and writes it as a 4-gray RLE database, for timing against
// djpeg on the same file. `bench_fit fit FILE -` only loads FILE fitted, and `bench_fit
// decode FILE` only decodes it at original size; `write-jpeg` and `write-png` write the
// benchmark's 4000 x 3000 pictures to a path, `write-huge` the 16000 x 16000 claim, and
// `write-ppm` the 4000 x 3000 synthetic photo in colour, for cjpeg, cwebp and heif-enc to
// encode, `write-thin` a 262144 x 3 PNG, `write-bmp` and `write-gif` the 4000 x 3000
// picture as a BMP and a GIF, and `write-wallpapers FOLDER` 27 desktop wallpapers, JPEG
// and PNG up to 5120 x 2880 (bench/fit_processes.sh). The fitted PNG, BMP and GIF loads
// hand their rows to the fit as they decode them; the script gives their peak memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "convert/picture_load.h"
#include "convert/atomic_file.h"
#include "convert/conversion.h"
#include "convert/palm_database.h"
#include "convert/fit.h"
#include "convert/extension.h"
#include "image/image_object.h"
#include "image/picture_info.h"
#include "support/fixtures/image_writers.h"
#include "support/fixtures/photo_writers.h"
#include "support/fixtures/picture_writers.h"
#include "synthetic_photo.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kBox = 160;

std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("quillmark-fit-bench-" + std::to_string(getpid()) + name))
        .string();
}

// The benchmark's pictures come from the test fixtures' photo writers; a file that could
// not be written ends the program rather than timing nothing.
void Need(long written, const std::string& path)
{
    if (written <= 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// A JPEG of a few hundred bytes that claims 16000 x 16000 and holds no pixel data.
bool WriteHugeFrame(const std::string& path)
{
    return WriteBytes(path, JpegClaiming(16000, 16000));
}

// The synthetic photo, tinted warm in the light and cool in the shadows so that every
// channel differs, as a binary PPM.
int WritePpm(const std::string& path)
{
    CImageObject photo;
    FillSyntheticPhoto(photo, kWidth, kHeight);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 1;
    std::fprintf(file, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(kWidth));
    for (int y = kHeight - 1; y >= 0; --y) {
        for (int x = 0; x < kWidth; ++x) {
            const int v = photo.GetIndex(x, y);
            row[3 * x] = static_cast<std::uint8_t>(std::min(255, v + v / 8));
            row[3 * x + 1] = static_cast<std::uint8_t>(v);
            row[3 * x + 2] = static_cast<std::uint8_t>(std::min(255, 40 + v * 3 / 4));
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
    return std::fclose(file) == 0 ? 0 : 1;
}

struct Files {
    Files()
    {
        jpegBytes = WritePhotoJpeg(jpeg, kWidth, kHeight);
        Need(jpegBytes, jpeg);
        Need(WritePhotoPng(png, kWidth, kHeight), png);
        Need(WriteHugeFrame(huge) ? 1 : -1, huge);
    }
    ~Files()
    {
        std::remove(jpeg.c_str());
        std::remove(png.c_str());
        std::remove(huge.c_str());
    }
    std::string jpeg = TempPath(".jpg");
    std::string png = TempPath(".png");
    std::string huge = TempPath("-huge.jpg");
    long jpegBytes = 0;
};

const Files& TheFiles()
{
    static const Files files;
    return files;
}

void BM_JpegFitted(benchmark::State& state)
{
    const Files& files = TheFiles();
    for (auto _ : state) {
        CImageObject picture;
        if (LoadFittedPicture(files.jpeg, kFileTypeJpeg, kBox, kBox, picture) != 1)
            state.SkipWithError("fitted load failed");
        benchmark::DoNotOptimize(picture.GetBits());
    }
    state.counters["file_KB"] = static_cast<double>(files.jpegBytes) / 1024;
}
BENCHMARK(BM_JpegFitted)->Unit(benchmark::kMillisecond);

void BM_JpegWholeDecode(benchmark::State& state)
{
    const Files& files = TheFiles();
    for (auto _ : state) {
        CImageObject picture;
        if (LoadPicture(files.jpeg, kFileTypeJpeg, picture) != ReadResult::kRead)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(picture.GetBits());
    }
}
BENCHMARK(BM_JpegWholeDecode)->Unit(benchmark::kMillisecond);

void BM_PngFitted(benchmark::State& state)
{
    const Files& files = TheFiles();
    for (auto _ : state) {
        CImageObject picture;
        if (LoadFittedPicture(files.png, kFileTypePng, kBox, kBox, picture) != 1)
            state.SkipWithError("fitted load failed");
        benchmark::DoNotOptimize(picture.GetBits());
    }
}
BENCHMARK(BM_PngFitted)->Unit(benchmark::kMillisecond);

void BM_PngDecodeAlone(benchmark::State& state)
{
    const Files& files = TheFiles();
    for (auto _ : state) {
        CImageObject picture;
        if (LoadPicture(files.png, kFileTypePng, picture) != ReadResult::kRead)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(picture.GetBits());
    }
}
BENCHMARK(BM_PngDecodeAlone)->Unit(benchmark::kMillisecond);

void BM_HugeFrameHeader(benchmark::State& state)
{
    const Files& files = TheFiles();
    for (auto _ : state) {
        PictureInfo info;
        if (ReadPictureInfo(files.huge, kFileTypeJpeg, info) != 1 || info.width != 16000
            || !CheckPictureSize(info.displayWidth, info.displayHeight, ConvertOptions{}))
            state.SkipWithError("header not read or not refused");
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(BM_HugeFrameHeader)->Unit(benchmark::kMicrosecond);

// A picture as long as the argument and 3 pixels high, into the 160 x 160 box (160 x 1). The
// pre-shrink once cost the square of the long side; it must now follow the pixel count.
void BM_LongThinFitted(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    CImageObject thin;
    thin.Create(width, 3, 24, -1);
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(width));
    for (int y = 0; y < 3; ++y) {
        PhotoRow(y, width, 3, row.data());
        std::memcpy(thin.GetBits() + static_cast<std::size_t>(thin.GetLineBytes()) * y, row.data(), row.size());
    }
    const FittedSize size = FitSize(width, 3, kBox, kBox);
    for (auto _ : state) {
        CImageObject fitted;
        if (ResamplePicture(thin, size.width, size.height, fitted) != 1)
            state.SkipWithError("resample failed");
        benchmark::DoNotOptimize(fitted.GetBits());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LongThinFitted)->RangeMultiplier(4)->Range(65536, 1048576)->Complexity()->Unit(benchmark::kMillisecond);

// Desktop wallpapers into `folder`: nine screen sizes up to 5120 x 2880, each as a JPEG at
// quality 90, one at quality 75 and a PNG, 27 files for a batch fitted with -j 2.
int WriteWallpapers(const std::string& folder)
{
    constexpr int kSizes[][2] = {{1366, 768},  {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440},
                                 {2560, 1600}, {3440, 1440}, {3840, 2160}, {5120, 2880}};
    for (const auto& size : kSizes) {
        const std::string name = folder + "/" + std::to_string(size[0]) + "x" + std::to_string(size[1]);
        if (WritePhotoJpeg(name + "-q90.jpg", size[0], size[1]) <= 0
            || WritePhotoJpeg(name + "-q75.jpg", size[0], size[1], 75) <= 0
            || WritePhotoPng(name + ".png", size[0], size[1]) <= 0)
            return 1;
    }
    return 0;
}

void BM_BmpFitted(benchmark::State& state)
{
    const std::string path = TempPath(".bmp");
    Need(WritePhotoBmp(path, kWidth, kHeight), path);
    for (auto _ : state) {
        CImageObject picture;
        if (LoadFittedPicture(path, kFileTypeBmp, kBox, kBox, picture) != 1)
            state.SkipWithError("fitted load failed");
        benchmark::DoNotOptimize(picture.GetBits());
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_BmpFitted)->Unit(benchmark::kMillisecond);

void BM_GifFitted(benchmark::State& state)
{
    const std::string path = TempPath(".gif");
    Need(WritePhotoGif(path, kWidth, kHeight), path);
    for (auto _ : state) {
        CImageObject picture;
        if (LoadFittedPicture(path, kFileTypeGif, kBox, kBox, picture) != 1)
            state.SkipWithError("fitted load failed");
        benchmark::DoNotOptimize(picture.GetBits());
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_GifFitted)->Unit(benchmark::kMillisecond);

// The whole-process driver: 0 written, 1 otherwise.
int ConvertFitted(const char* input, const char* output)
{
    ConvertOptions options;
    options.fit = FitBox{kBox, kBox};
    options.title = "photo";
    const Result<std::unique_ptr<CImageObject>> picture = LoadPictureFor(input, options);
    if (!picture)
        return 1;
    const Result<std::vector<std::uint8_t>> database = ConvertPicture(*picture.Value(), options, DatabaseTimeNow());
    return database && WriteFileReplacing(output, database.Value().data(), database.Value().size()).Written() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "convert") == 0)
        return ConvertFitted(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "fit") == 0) {
        CImageObject picture;
        return LoadFittedPicture(argv[2], -1, kBox, kBox, picture) == 1 ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "decode") == 0) {
        CImageObject picture;
        return LoadPicture(argv[2], -1, picture) == ReadResult::kRead ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "write-jpeg") == 0)
        return WritePhotoJpeg(argv[2], kWidth, kHeight) > 0 ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "write-huge") == 0)
        return WriteHugeFrame(argv[2]) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "write-ppm") == 0)
        return WritePpm(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "write-png") == 0)
        return WritePhotoPng(argv[2], kWidth, kHeight) > 0 ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "write-thin") == 0)
        return WritePhotoPng(argv[2], 262144, 3) > 0 ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "write-bmp") == 0)
        return WritePhotoBmp(argv[2], kWidth, kHeight) > 0 ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "write-gif") == 0)
        return WritePhotoGif(argv[2], kWidth, kHeight) > 0 ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "write-wallpapers") == 0)
        return WriteWallpapers(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
