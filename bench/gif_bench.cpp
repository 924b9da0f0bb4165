// Loading a 4000 x 3000 photograph-like picture of 256 colours from a GIF file, with the
// same picture as a PNG file loaded in the same run for comparison. Both files are written
// once, before the first measurement, into a temporary folder removed at the end.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/synthetic_photo.h"
#include "convert/picture_load.h"
#include "convert/extension.h"
#include "image/image_object.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kMinCodeSize = 8;

struct Colour {
    std::uint8_t red, green, blue;
};

// A warm ramp, so the palette is not a gray one the reader could treat specially.
std::vector<Colour> RampPalette()
{
    std::vector<Colour> out;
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

// A plain LZW encoder with a dense child table (code x next byte), cleared when full.
Bytes EncodeLzw(const Bytes& pixels)
{
    constexpr int kClear = 1 << kMinCodeSize;
    constexpr int kEnd = kClear + 1;
    std::vector<std::int16_t> child(4096 * 256, -1);
    Bytes out;
    std::uint32_t bits = 0;
    int bitCount = 0;
    int size = kMinCodeSize + 1;
    int next = kClear + 2;
    auto put = [&](int code) {
        bits |= static_cast<std::uint32_t>(code) << bitCount;
        bitCount += size;
        while (bitCount >= 8) {
            out.push_back(static_cast<std::uint8_t>(bits));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    put(kClear);
    int prefix = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const int k = pixels[i];
        const int found = child[static_cast<std::size_t>(prefix) * 256 + k];
        if (found >= 0) {
            prefix = found;
            continue;
        }
        put(prefix);
        child[static_cast<std::size_t>(prefix) * 256 + k] = static_cast<std::int16_t>(next++);
        if (next > (1 << size) && size < 12)
            ++size;
        if (next == 4096) {
            put(kClear);
            std::fill(child.begin(), child.end(), -1);
            next = kClear + 2;
            size = kMinCodeSize + 1;
        }
        prefix = k;
    }
    put(prefix);
    if (next == (1 << size) && size < 12)
        ++size;
    put(kEnd);
    if (bitCount > 0)
        out.push_back(static_cast<std::uint8_t>(bits));
    return out;
}

void Put16(Bytes& out, int value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

Bytes GifFile(const Bytes& pixels, const std::vector<Colour>& palette)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, kWidth);
    Put16(out, kHeight);
    out.insert(out.end(), {0xF7, 0, 0});  // global table of 256 entries
    for (const Colour& c : palette)
        out.insert(out.end(), {c.red, c.green, c.blue});
    out.push_back(0x2C);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, kWidth);
    Put16(out, kHeight);
    out.push_back(0);
    out.push_back(kMinCodeSize);
    const Bytes data = EncodeLzw(pixels);
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

bool WriteFile(const std::string& path, const Bytes& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// An 8-bit palette PNG of the same picture, at libpng's default compression.
bool WritePng(const std::string& path, const Bytes& pixels, const std::vector<Colour>& palette)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> entries;
    for (const Colour& c : palette)
        entries.push_back({c.red, c.green, c.blue});
    png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
    png_write_info(png, info);
    for (int row = 0; row < kHeight; ++row)
        png_write_row(png, pixels.data() + static_cast<std::size_t>(row) * kWidth);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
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
        const std::vector<Colour> palette = RampPalette();
        ready = WriteFile(gif, GifFile(pixels, palette)) && WritePng(png, pixels, palette);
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
