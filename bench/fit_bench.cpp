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
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "convert/picture_load.h"
#include "convert/atomic_file.h"
#include "convert/conversion.h"
#include "convert/palm_database.h"
#include "convert/fit.h"
#include "convert/extension.h"
#include "image/image_object.h"
#include "image/picture_info.h"
#include "synthetic_photo.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kBox = 160;

// Smooth colour gradients with grain, like a photograph to the codecs.
void FillRow(int y, int width, int height, std::vector<std::uint8_t>& row)
{
    std::uint32_t grain = 2654435761u * static_cast<std::uint32_t>(y + 1);
    for (int x = 0; x < width; ++x) {
        grain = grain * 1664525u + 1013904223u;
        const int noise = static_cast<int>(grain >> 28) - 8;
        row[3 * x] = static_cast<std::uint8_t>(std::clamp(x * 255 / width + noise, 0, 255));
        row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(y * 255 / height + noise, 0, 255));
        row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp((x + y) / 23 % 256 + noise, 0, 255));
    }
}

std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("quillmark-fit-bench-" + std::to_string(getpid()) + name))
        .string();
}

// Writes a width x height JPEG at `quality`; answers its size in bytes.
long WriteJpeg(const std::string& path, int width, int height, int quality = 90)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(width));
    while (cinfo.next_scanline < cinfo.image_height) {
        FillRow(static_cast<int>(cinfo.next_scanline), width, height, row);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const long size = std::ftell(file);
    std::fclose(file);
    return size;
}

void WritePng(const std::string& path, int width = kWidth, int height = kHeight)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        FillRow(y, width, height, row);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// A small JPEG whose frame header is patched to claim 16000 x 16000.
void WriteHugeFrame(const std::string& path)
{
    (void)WriteJpeg(path, 32, 32);
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    std::vector<std::uint8_t> bytes(4096);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    for (std::size_t i = 0; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            const std::uint8_t side[] = {16000 >> 8, 16000 & 0xFF, 16000 >> 8, 16000 & 0xFF};
            std::fseek(file, static_cast<long>(i + 5), SEEK_SET);
            std::fwrite(side, 1, sizeof side, file);
            break;
        }
    }
    std::fclose(file);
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
        jpegBytes = WriteJpeg(jpeg, kWidth, kHeight);
        WritePng(png);
        WriteHugeFrame(huge);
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
        FillRow(y, width, 3, row);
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

// A BMP (24-bit, bottom-up) and a GIF (a gray ramp of 256 entries, plain LZW codes) of the
// benchmark's size, for the fitted loads that stream their rows.
void WriteBmp(const std::string& path, int width = kWidth, int height = kHeight)
{
    const std::size_t lineBytes = (3 * static_cast<std::size_t>(width) + 3) / 4 * 4;
    const std::size_t fileBytes = 54 + lineBytes * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> header(54);
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            header[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, static_cast<std::uint32_t>(fileBytes));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    put32(26, 1 | 24 << 16);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), file);
    std::vector<std::uint8_t> row(lineBytes);
    for (int y = height - 1; y >= 0; --y) {
        FillRow(y, width, height, row);
        for (int x = 0; x < width; ++x)
            std::swap(row[3 * static_cast<std::size_t>(x)], row[3 * static_cast<std::size_t>(x) + 2]);
        std::fwrite(row.data(), 1, row.size(), file);
    }
    std::fclose(file);
}

void WriteGif(const std::string& path, int width = kWidth, int height = kHeight)
{
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    const auto put16 = [&](int value) {
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    put16(width);
    put16(height);
    out.insert(out.end(), {0xF7, 0, 0});
    for (int i = 0; i < 256; ++i)
        out.insert(out.end(), 3, static_cast<std::uint8_t>(i));
    out.push_back(0x2C);
    put16(0);
    put16(0);
    put16(width);
    put16(height);
    out.insert(out.end(), {0, 8});
    std::vector<std::uint8_t> codes;
    std::uint32_t bits = 0;
    int count = 0;
    const auto putCode = [&](int code) {
        bits |= static_cast<std::uint32_t>(code) << count;
        for (count += 9; count >= 8; count -= 8, bits >>= 8)
            codes.push_back(static_cast<std::uint8_t>(bits));
    };
    // A clear code before the table would grow into 10-bit codes.
    int sinceClear = 250;
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        FillRow(y, width, height, row);
        for (int x = 0; x < width; ++x, ++sinceClear) {
            if (sinceClear == 250) {
                putCode(256);
                sinceClear = 0;
            }
            putCode(row[3 * static_cast<std::size_t>(x) + 1]);
        }
    }
    putCode(257);
    if (count > 0)
        codes.push_back(static_cast<std::uint8_t>(bits));
    for (std::size_t at = 0; at < codes.size(); at += 255) {
        const std::size_t size = std::min<std::size_t>(255, codes.size() - at);
        out.push_back(static_cast<std::uint8_t>(size));
        out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
                   codes.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    out.insert(out.end(), {0, 0x3B});
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(out.data(), 1, out.size(), file);
    std::fclose(file);
}

// Desktop wallpapers into `folder`: nine screen sizes up to 5120 x 2880, each as a JPEG at
// quality 90, one at quality 75 and a PNG, 27 files for a batch fitted with -j 2.
int WriteWallpapers(const std::string& folder)
{
    constexpr int kSizes[][2] = {{1366, 768},  {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440},
                                 {2560, 1600}, {3440, 1440}, {3840, 2160}, {5120, 2880}};
    for (const auto& size : kSizes) {
        const std::string name = folder + "/" + std::to_string(size[0]) + "x" + std::to_string(size[1]);
        if (WriteJpeg(name + "-q90.jpg", size[0], size[1]) <= 0 || WriteJpeg(name + "-q75.jpg", size[0], size[1], 75) <= 0)
            return 1;
        WritePng(name + ".png", size[0], size[1]);
    }
    return 0;
}

void BM_BmpFitted(benchmark::State& state)
{
    const std::string path = TempPath(".bmp");
    WriteBmp(path);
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
    WriteGif(path);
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
        return WriteJpeg(argv[2], kWidth, kHeight) > 0 ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "write-huge") == 0)
        return (WriteHugeFrame(argv[2]), 0);
    if (argc == 3 && std::strcmp(argv[1], "write-ppm") == 0)
        return WritePpm(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "write-png") == 0)
        return (WritePng(argv[2]), 0);
    if (argc == 3 && std::strcmp(argv[1], "write-thin") == 0)
        return (WritePng(argv[2], 262144, 3), 0);
    if (argc == 3 && std::strcmp(argv[1], "write-bmp") == 0)
        return (WriteBmp(argv[2]), 0);
    if (argc == 3 && std::strcmp(argv[1], "write-gif") == 0)
        return (WriteGif(argv[2]), 0);
    if (argc == 3 && std::strcmp(argv[1], "write-wallpapers") == 0)
        return WriteWallpapers(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
