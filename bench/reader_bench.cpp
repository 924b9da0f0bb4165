// The JPEG and PNG readers beside the libraries alone doing the same work on the same
// 4000 x 3000 files: libjpeg with the reader's settings (128 colours, two passes,
// Floyd-Steinberg), and a minimal libpng program reading the rows one by one. Each
// benchmark also reports the growth of peak memory for one read (peak_MB), measured with
// the kernel's high-water mark reset before the read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "image/jpeg_decoder.h"
#include "image/png_decoder.h"
#include "image/picture_source.h"
#include "support/fixtures/photo_writers.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kJpegQuality = 90;

std::string TempPath(const char* extension)
{
    return (std::filesystem::temp_directory_path()
            / ("quillmark-reader-bench-" + std::to_string(getpid()) + extension))
        .string();
}

// The files, written once and removed when the program ends.
struct Inputs {
    std::string jpeg = TempPath(".jpg");
    std::string png = TempPath(".png");
    Inputs()
    {
        // The photo-like pictures of the test fixtures: a file not written is a broken run.
        if (WritePhotoJpeg(jpeg, kWidth, kHeight, kJpegQuality) <= 0 || WritePhotoPng(png, kWidth, kHeight) <= 0)
            std::abort();
    }
    ~Inputs()
    {
        std::filesystem::remove(jpeg);
        std::filesystem::remove(png);
    }
};

const Inputs& GetInputs()
{
    static const Inputs inputs;
    return inputs;
}

// Bytes of a "VmRSS:" or "VmHWM:" line of /proc/self/status.
std::int64_t StatusBytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            std::int64_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

// How far one call raises the peak resident memory above what is resident before it. The
// call runs in a child process, so that the timed runs keep the allocator's own tuning.
// There the free memory that earlier reads left is given back first, and a fixed threshold
// puts every new large block in a mapping of its own, so that no page the read touches
// was resident before.
template <typename Read>
double PeakGrowthMegabytes(const Read& read)
{
    int channel[2];
    if (pipe(channel) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        malloc_trim(0);
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        std::ofstream("/proc/self/clear_refs") << "5";  // resets the high-water mark
        const std::int64_t before = StatusBytes("VmRSS:");
        read();
        const double growth = static_cast<double>(StatusBytes("VmHWM:") - before) / (1024.0 * 1024.0);
        const ssize_t written = write(channel[1], &growth, sizeof growth);
        _exit(written == sizeof growth ? 0 : 1);
    }
    close(channel[1]);
    double growth = -1;
    if (child < 0 || ::read(channel[0], &growth, sizeof growth) != sizeof growth)
        growth = -1;
    close(channel[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return growth;
}

// libjpeg alone: the reader's settings, each row into one buffer.
int DecodeJpegDirectly(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = 128;
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * cinfo.output_components, 1);
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, row, 1);
    const int colours = cinfo.actual_number_of_colors;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return colours;
}

// libpng alone: header, then the rows one by one into one buffer.
int DecodePngDirectly(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    std::vector<std::uint8_t> row(png_get_rowbytes(png, info));
    const int height = static_cast<int>(png_get_image_height(png, info));
    for (int y = 0; y < height; ++y)
        png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return row[0];
}

template <typename Image>
int ReadWithReader(const std::string& path)
{
    Image image;
    CPictureSource source(path);
    return image.Read(source) + image.GetWidth();
}

template <typename Decode>
void Run(benchmark::State& state, const Decode& decode)
{
    GetInputs();
    state.counters["peak_MB"] = PeakGrowthMegabytes([&] { benchmark::DoNotOptimize(decode()); });
    for (auto _ : state)
        benchmark::DoNotOptimize(decode());
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_JpegLibraryAlone(benchmark::State& state)
{
    Run(state, [] { return DecodeJpegDirectly(GetInputs().jpeg); });
}

void BM_JpegReader(benchmark::State& state)
{
    Run(state, [] { return ReadWithReader<CJpegImage>(GetInputs().jpeg); });
}

void BM_PngLibraryAlone(benchmark::State& state)
{
    Run(state, [] { return DecodePngDirectly(GetInputs().png); });
}

void BM_PngReader(benchmark::State& state)
{
    Run(state, [] { return ReadWithReader<CPngImage>(GetInputs().png); });
}

BENCHMARK(BM_JpegLibraryAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JpegReader)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PngLibraryAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PngReader)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
