#include "image/jpeg_image.h"

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include "image/file_handle.h"
#include "image/image_limits.h"

namespace {

// Colour files are reduced to this many colours by the library's quantiser.
constexpr int kJpegColours = 128;
// A progressive file repeats a pass over every block for each scan, so a small file with
// thousands of scans costs minutes. Real encoders write a few dozen at most.
constexpr int kMaxJpegScans = 500;

// The library's error manager, followed by where its error exit jumps to.
struct JpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jumpBack;
};

[[noreturn]] void LeaveOnJpegError(j_common_ptr cinfo)
{
    // The text is made so that it can be seen in a debugger at the jump; nobody shows it.
    std::array<char, JMSG_LENGTH_MAX> message{};
    (*cinfo->err->format_message)(cinfo, message.data());
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jumpBack, 1);
}

// Warnings and traces would go to stderr; the reader shows nothing. A file cut short is an
// error here, not the library's warning: the library would go on to make up every missing
// row, and a few hundred bytes that claim a 180-megapixel frame then cost seconds of
// decoding nothing. Stopping at once keeps the rows read so far, as any other error does.
void NoteJpegMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    ++cinfo->err->num_warnings;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF)
        ERREXIT(cinfo, JERR_INPUT_EOF);
}

void LimitJpegScans(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor
        && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans)
        ERREXIT(cinfo, JERR_NOTIMPL);
}

// Destroys the decompressor on every path out of the reader; safe before it is created.
class JpegDecompressGuard {
public:
    explicit JpegDecompressGuard(jpeg_decompress_struct& cinfo) : cinfo(cinfo) {}
    ~JpegDecompressGuard() { jpeg_destroy_decompress(&cinfo); }
    JpegDecompressGuard(const JpegDecompressGuard&) = delete;
    JpegDecompressGuard& operator=(const JpegDecompressGuard&) = delete;

private:
    jpeg_decompress_struct& cinfo;
};

// Only grayscale, colour and CMYK (YCCK comes out as CMYK) files have known colours. The
// others (two components, or five and more) would give a colour map without the three
// rows that the palette is made from.
bool HasKnownColours(const jpeg_decompress_struct& cinfo)
{
    return cinfo.jpeg_color_space != JCS_UNKNOWN;
}

bool FitsLimits(const jpeg_decompress_struct& cinfo)
{
    return std::int64_t{cinfo.image_width} * cinfo.image_height <= kMaxImagePixels;
}

// One ink of a CMYK colour-map entry times its black, as a light level. Files with the
// Adobe marker store inverted inks (255 is no ink), which libjpeg passes on as they are.
std::uint8_t InkToLight(int ink, int black, bool inverted)
{
    if (!inverted) {
        ink = 255 - ink;
        black = 255 - black;
    }
    return static_cast<std::uint8_t>((ink * black + 127) / 255);
}

// The library quantises CMYK output in CMYK, one pass; its colour map then holds four inks
// per entry, which become the palette's red, green and blue here.
void SetCmykPalette(CImageImpl& image, const jpeg_decompress_struct& cinfo)
{
    std::array<std::uint8_t, 256> red{}, green{}, blue{};
    const bool inverted = cinfo.saw_Adobe_marker != 0;
    const int count = cinfo.actual_number_of_colors;
    for (int i = 0; i < count; ++i) {
        const int black = cinfo.colormap[3][i];
        red[i] = InkToLight(cinfo.colormap[0][i], black, inverted);
        green[i] = InkToLight(cinfo.colormap[1][i], black, inverted);
        blue[i] = InkToLight(cinfo.colormap[2][i], black, inverted);
    }
    image.SetPaletteRGB(count, red.data(), green.data(), blue.data());
}

void SetJpegPalette(CImageImpl& image, const jpeg_decompress_struct& cinfo)
{
    if (!cinfo.quantize_colors)
        image.SetGrayPalette(256);
    else if (cinfo.out_color_components == 4)
        SetCmykPalette(image, cinfo);
    else
        image.SetPaletteRGB(cinfo.actual_number_of_colors, cinfo.colormap[0], cinfo.colormap[1],
                            cinfo.colormap[2]);
}

// Every libjpeg call that can fail runs in this frame. Nothing here has a destructor,
// because the long jump back would skip it. 1 when every row was read; 0 otherwise, with
// the rows read so far kept when the picture had been created.
int DecodeJpeg(jpeg_decompress_struct& cinfo, JpegErrors& errors, jpeg_progress_mgr& progress,
               std::FILE* file, CImageImpl& image)
{
    if (setjmp(errors.jumpBack))
        return 0;
    jpeg_create_decompress(&cinfo);
    // Beyond this the library fails instead of allocating; it holds the whole picture
    // during the two-pass quantisation and all coefficients of a progressive file.
    cinfo.mem->max_memory_to_use = static_cast<long>(kMaxStoreBytes);
    cinfo.progress = &progress;
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    if (!HasKnownColours(cinfo) || !FitsLimits(cinfo))
        return 0;
    if (cinfo.jpeg_color_space != JCS_GRAYSCALE) {
        cinfo.quantize_colors = TRUE;
        cinfo.desired_number_of_colors = kJpegColours;
    }
    jpeg_start_decompress(&cinfo);
    // Rows go straight into the picture, so they must be exactly one byte per pixel.
    if (cinfo.output_components != 1 || cinfo.output_width != cinfo.image_width
        || cinfo.output_height != cinfo.image_height)
        return 0;

    const int width = static_cast<int>(cinfo.output_width);
    const int height = static_cast<int>(cinfo.output_height);
    image.Create(width, height, 8, -1);
    if (!image.HasStore())
        return 0;
    SetJpegPalette(image, cinfo);

    // The file's top row is the picture's last row.
    const std::int64_t lineBytes = image.GetLineBytes();
    for (int y = height - 1; y >= 0 && cinfo.output_scanline < cinfo.output_height; --y) {
        JSAMPROW row = image.GetBits() + y * lineBytes;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            return 0;
    }
    jpeg_finish_decompress(&cinfo);
    return 1;
}

}  // namespace

int CJpegImage::ReadImage(const std::string& name)
{
    BeginRead(name);
    const FilePtr file(std::fopen(fileName.c_str(), "rb"));
    if (!file)
        return 0;
    JpegErrors errors{};
    jpeg_decompress_struct cinfo{};
    const JpegDecompressGuard guard(cinfo);
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = LeaveOnJpegError;
    errors.pub.emit_message = NoteJpegMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = LimitJpegScans;
    return DecodeJpeg(cinfo, errors, progress, file.get(), *this);
}
