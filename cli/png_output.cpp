#include "cli/png_output.h"

#include <png.h>

#include <cstring>
#include <new>
#include <utility>

namespace {

// Destroys the write structures on every path, even when they were never made.
struct PngWriteGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngWriteGuard() = default;
    PngWriteGuard(const PngWriteGuard&) = delete;
    PngWriteGuard& operator=(const PngWriteGuard&) = delete;
    ~PngWriteGuard() { png_destroy_write_struct(&png, &info); }
};

// libpng's messages are dropped; the error path long-jumps back to EncodePng.
void LeaveOnPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void IgnorePngWarning(png_structp, png_const_charp) {}

// Collects the encoded bytes in the vector given as the I/O pointer. A vector that cannot
// grow ends the encoding through libpng's own error path, outside the handler, so that no
// exception crosses libpng's frames.
void AppendPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bool grown = true;
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown)
        png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

// Every libpng call that can fail runs in this frame. Nothing here has a destructor,
// because the long jump back would skip it; `source` only fills the row it is handed.
int EncodeRows(png_structp png, png_infop info, int width, int height, int colorType, const PngRowSource& source,
               png_bytep row, std::vector<std::uint8_t>* out)
{
    if (setjmp(png_jmpbuf(png)))
        return 0;
    png_set_write_fn(png, out, AppendPngBytes, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        source(y, row);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return 1;
}

// Encodes `height` rows of `channels` bytes a pixel (1 gray, 3 RGB), each filled by
// `source` in turn into one row buffer, into `out`.
int EncodeFromRows(int width, int height, int channels, const PngRowSource& source, std::vector<std::uint8_t>& out)
{
    if (width <= 0 || height <= 0)
        return 0;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * static_cast<std::size_t>(channels));
    std::vector<std::uint8_t> encoded;
    PngWriteGuard guard;
    guard.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, LeaveOnPngError, IgnorePngWarning);
    if (guard.png == nullptr)
        return 0;
    guard.info = png_create_info_struct(guard.png);
    if (guard.info == nullptr)
        return 0;
    const int colorType = channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
    if (!EncodeRows(guard.png, guard.info, width, height, colorType, source, row.data(), &encoded))
        return 0;
    out = std::move(encoded);
    return 1;
}

// Encodes rows of `channels` bytes a pixel held whole in `pixels` into `out`.
int EncodePixels(int width, int height, int channels, const std::vector<std::uint8_t>& pixels,
                 std::vector<std::uint8_t>& out)
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    if (width <= 0 || height <= 0 || pixels.size() != rowBytes * static_cast<std::size_t>(height))
        return 0;
    return EncodeFromRows(width, height, channels, [&](int y, std::uint8_t* row) {
        std::memcpy(row, pixels.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    }, out);
}

}  // namespace

int EncodeGrayPng(int width, int height, const std::vector<std::uint8_t>& gray, std::vector<std::uint8_t>& out)
{
    return EncodePixels(width, height, 1, gray, out);
}

int EncodeGrayPngRows(int width, int height, const PngRowSource& source, std::vector<std::uint8_t>& out)
{
    return EncodeFromRows(width, height, 1, source, out);
}

int EncodeRgbPng(int width, int height, const std::vector<std::uint8_t>& rgb, std::vector<std::uint8_t>& out)
{
    return EncodePixels(width, height, 3, rgb, out);
}
