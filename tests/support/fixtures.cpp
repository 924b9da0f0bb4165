/*
 * Makes the files and settings that tests need. BMP bytes are built from pixel functions over one
 * shared header writer. Anything that changes the system (a temporary directory, an environment
 * variable, a tmpfs mount) is undone by the destructor of the object that made it. Smaller helpers
 * write and read whole files as bytes and run shell commands, capturing their output.
 */
#include "support/fixtures.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <utility>
#include <sys/mount.h>
#include <unistd.h>

#include "image/byte_order.h"

namespace {

// File header and 40-byte information header for a picture with `colours` table entries.
std::vector<std::uint8_t> BmpHeaders(int width, int height, int depth, int colours)
{
    // Each row is padded to a multiple of 4 bytes. For example, width 3 at 24 bits gives (72 + 31)
    // / 32 * 4 = 12 bytes: 9 used and 3 of padding.
    const std::uint32_t lineBytes = static_cast<std::uint32_t>((width * depth + 31) / 32 * 4);
    // The pixel data follows the 14-byte file header, the 40-byte information header, and 4 bytes
    // for each palette entry.
    const std::uint32_t pixelOffset = 14 + 40 + 4 * static_cast<std::uint32_t>(colours);
    const std::uint32_t imageBytes = lineBytes * static_cast<std::uint32_t>(height);
    std::vector<std::uint8_t> out(pixelOffset + imageBytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    // The file size goes at 2, the pixel offset at 10, the header size at 14, width and height at
    // 18 and 22, planes at 26, bits per pixel at 28, image size at 34 and palette count at 46.
    // Every other field stays zero, so the picture is uncompressed.
    PutLittleEndian32(out.data() + 2, pixelOffset + imageBytes);
    PutLittleEndian32(out.data() + 10, pixelOffset);
    PutLittleEndian32(out.data() + 14, 40);
    PutLittleEndian32(out.data() + 18, static_cast<std::uint32_t>(width));
    // A positive height marks the rows as stored bottom-up.
    PutLittleEndian32(out.data() + 22, static_cast<std::uint32_t>(height));
    PutLittleEndian16(out.data() + 26, 1);
    PutLittleEndian16(out.data() + 28, static_cast<std::uint32_t>(depth));
    PutLittleEndian32(out.data() + 34, imageBytes);
    PutLittleEndian32(out.data() + 46, static_cast<std::uint32_t>(colours));
    return out;
}

}  // namespace

std::vector<std::uint8_t> MakeBmp24(int width, int height, const std::function<Rgb(int, int)>& pixel)
{
    std::vector<std::uint8_t> out = BmpHeaders(width, height, 24, 0);
    const std::size_t lineBytes = static_cast<std::size_t>((width * 24 + 31) / 32 * 4);
    for (int row = 0; row < height; ++row) {
        // Rows are stored bottom-up: file row 0 is the picture's bottom row.
        std::uint8_t* line = out.data() + 54 + static_cast<std::size_t>(row) * lineBytes;
        for (int x = 0; x < width; ++x) {
            const Rgb colour = pixel(x, height - 1 - row);
            // Each pixel is stored in blue, green, red order.
            line[3 * x] = colour.blue;
            line[3 * x + 1] = colour.green;
            line[3 * x + 2] = colour.red;
        }
    }
    return out;
}

std::vector<std::uint8_t> MakeBmp8(int width, int height, const std::vector<Rgb>& palette,
                                   const std::function<std::uint8_t(int, int)>& index)
{
    const int colours = static_cast<int>(palette.size());
    std::vector<std::uint8_t> out = BmpHeaders(width, height, 8, colours);
    for (int i = 0; i < colours; ++i) {
        // Each palette entry is stored as blue, green, red, then a zero reserved byte.
        out[54 + 4 * i] = palette[i].blue;
        out[54 + 4 * i + 1] = palette[i].green;
        out[54 + 4 * i + 2] = palette[i].red;
    }
    // The 8-bit indices start after the palette, so this offset grows by 4 for each colour.
    const std::size_t pixels = 54 + 4 * static_cast<std::size_t>(colours);
    const std::size_t lineBytes = static_cast<std::size_t>((width * 8 + 31) / 32 * 4);
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x)
            out[pixels + static_cast<std::size_t>(row) * lineBytes + x] = index(x, height - 1 - row);
    }
    return out;
}

TempDir::TempDir()
{
    // The process id, a counter shared by all threads, and a random number together keep directory
    // names apart across threads and processes.
    static std::atomic<int> counter{0};
    std::random_device seed;
    root = std::filesystem::temp_directory_path()
           / ("quillmark-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-"
              + std::to_string(seed()));
    std::filesystem::create_directories(root);
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(root, ignored);
}

std::string TempDir::Path(const std::string& name) const
{
    return (root / name).string();
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name(name)
{
    // The old value is copied into oldValue before setenv runs, because setenv may invalidate the
    // string getenv returned.
    const char* old = std::getenv(name);
    hadValue = old != nullptr;
    if (hadValue)
        oldValue = old;
    // A null value unsets the variable for the object's lifetime.
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (hadValue)
        ::setenv(name, oldValue.c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedTmpfs::ScopedTmpfs(std::filesystem::path mountPoint, const char* size) : mountPoint(std::move(mountPoint))
{
    if (::geteuid() != 0)
        why = "mounting a small tmpfs needs root";
    else if (::mount("quillmark-test", this->mountPoint.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0)
        why = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
}

ScopedTmpfs::~ScopedTmpfs()
{
    // MNT_DETACH unmounts even while files on the tmpfs are still open.
    if (Mounted())
        ::umount2(mountPoint.c_str(), MNT_DETACH);
}

bool ScopedTmpfs::Fill(std::uintmax_t leaveBytes) const
{
    const std::filesystem::path filler = mountPoint / "filler";
    std::FILE* file = std::fopen(filler.c_str(), "wb");
    if (file == nullptr)
        return false;
    const std::string block(4096, 'f');
    // Writes 4 KiB blocks until a write or flush fails, which happens when the tmpfs is full.
    // Flushing after each block makes the failure show at once instead of staying in the buffer.
    while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {
    }
    std::fclose(file);
    const std::uintmax_t filled = std::filesystem::file_size(filler);
    // Shrinks the filler by leaveBytes to free exactly that much. For example, 1,048,576 bytes
    // filled with 4096 to leave gives 1,044,480. If fewer bytes were filled than were asked to be
    // left, the filler is emptied.
    std::filesystem::resize_file(filler, filled > leaveBytes ? filled - leaveBytes : 0);
    return true;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ShellRun RunShell(const std::string& command)
{
    ShellRun run;
    // Only the command's standard output is captured. If popen fails, run comes back with its
    // default values.
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[256];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, got);
    // pclose returns the wait status, not the bare exit code.
    run.status = pclose(pipe);
    return run;
}
