#include "image/jpeg_decoder.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include "image/exif_orientation.h"
#include "image/image_object.h"
#include "image/image_limits.h"
#include "image/picture_info.h"
#include "image/picture_reader.h"
#include "image/picture_source.h"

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

// The library's standard error manager, leaving by the long jump and showing nothing.
void UseJpegErrors(jpeg_decompress_struct& cinfo, JpegErrors& errors)
{
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = LeaveOnJpegError;
    errors.pub.emit_message = NoteJpegMessage;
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

bool FitsLimits(const jpeg_decompress_struct& cinfo, const DecodeLimits& limits)
{
    return !limits.ExceedPixels(cinfo.image_width, cinfo.image_height);
}

// A single-scan file is decoded a row of blocks at a time; the others are held to the
// budget of FitsMultiScanBudget (image_limits.h). Valid once the header is read.
bool FitsScanBudget(jpeg_decompress_struct& cinfo, std::int64_t fileBytes)
{
    if (!jpeg_has_multiple_scans(&cinfo))
        return true;
    return FitsMultiScanBudget(std::int64_t{cinfo.image_width} * cinfo.image_height, fileBytes);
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

// The size a reduced read must at least give; 0 x 0 reads the picture whole and quantised.
struct JpegReduction {
    int minWidth = 0;
    int minHeight = 0;
    [[nodiscard]] bool Requested() const { return minWidth > 0 && minHeight > 0; }
};

// Full-colour output at the chosen DCT scale. The rows go into the picture as they are:
// blue, green, red where the library can deliver that order, gray levels for gray files,
// and inks for CMYK files, which the library cannot turn into colours itself.
void SetReducedOutput(jpeg_decompress_struct& cinfo, const JpegReduction& reduction)
{
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(JpegScaleDenominator(
        static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height), reduction.minWidth,
        reduction.minHeight));
    if (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB) {
#ifdef JCS_EXTENSIONS
        cinfo.out_color_space = JCS_EXT_BGR;
#else
        cinfo.out_color_space = JCS_RGB;
#endif
    }
}

// One delivered row as the picture's blue, green, red pixels.
void StoreColourRow(const jpeg_decompress_struct& cinfo, const std::uint8_t* samples, std::uint8_t* row)
{
    const int width = static_cast<int>(cinfo.output_width);
    if (cinfo.out_color_components == 4) {
        const bool inverted = cinfo.saw_Adobe_marker != 0;
        for (int x = 0; x < width; ++x, samples += 4, row += 3) {
            row[0] = InkToLight(samples[2], samples[3], inverted);
            row[1] = InkToLight(samples[1], samples[3], inverted);
            row[2] = InkToLight(samples[0], samples[3], inverted);
        }
    } else if (cinfo.out_color_space == JCS_RGB) {
        for (int x = 0; x < width; ++x, samples += 3, row += 3) {
            row[0] = samples[2];
            row[1] = samples[1];
            row[2] = samples[0];
        }
    }
}

// The rows of a reduced read, in the frame of DecodeJpegRows. Gray files become gray levels
// without a palette, the others 24-bit colour. 1 when every row was read.
int ReadReducedRows(jpeg_decompress_struct& cinfo, CImageImpl& image)
{
    const int components = cinfo.output_components;
    const bool gray = components == 1;
    // Gray levels and blue-green-red rows go straight into the picture; RGB and CMYK rows
    // are converted from one row of the library's own pool.
    const bool straight = gray || (components == 3 && cinfo.out_color_space != JCS_RGB);
    if (!gray && components != 3 && components != 4)
        return 0;
    const int width = static_cast<int>(cinfo.output_width);
    const int height = static_cast<int>(cinfo.output_height);
    image.Create(width, height, gray ? 8 : 24, gray ? 4 : -1);
    if (!image.HasStore())
        return 0;
    JSAMPARRAY buffer = straight ? nullptr
                                 : (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                              static_cast<JDIMENSION>(width * components), 1);
    const std::int64_t lineBytes = image.GetLineBytes();
    for (int y = height - 1; y >= 0 && cinfo.output_scanline < cinfo.output_height; --y) {
        JSAMPROW row = image.GetBits() + y * lineBytes;
        JSAMPROW target = straight ? row : buffer[0];
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1)
            return 0;
        if (!straight)
            StoreColourRow(cinfo, target, row);
    }
    jpeg_finish_decompress(&cinfo);
    return 1;
}

// What the frame read so far tells beyond its sides: samples of 8 bits, and, for a file of
// several scans (progressive, or a first scan without every component), the coefficient
// buffer the library fills before the first row comes out: 64 coefficients of 2 bytes a
// block, each component padded to whole MCUs as the library allocates it.
void ReadFrameCost(const jpeg_decompress_struct& cinfo, PictureInfo& info)
{
    info.depth = 8 * cinfo.num_components;
    info.bufferedBytes = 0;
    if (!cinfo.progressive_mode && cinfo.comps_in_scan >= cinfo.num_components)
        return;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        const std::int64_t h = std::max(1, component.h_samp_factor);
        const std::int64_t v = std::max(1, component.v_samp_factor);
        const std::int64_t columns = (std::int64_t{component.width_in_blocks} + h - 1) / h * h;
        const std::int64_t rows = (std::int64_t{component.height_in_blocks} + v - 1) / v * v;
        info.bufferedBytes += columns * rows * DCTSIZE2 * std::int64_t{sizeof(JCOEF)};
    }
}

// Whether the frame read again is the one whose header the load checked.
bool FrameAgrees(const jpeg_decompress_struct& cinfo, const PictureInfo& checked)
{
    PictureInfo reread;
    reread.width = static_cast<int>(cinfo.image_width);
    reread.height = static_cast<int>(cinfo.image_height);
    ReadFrameCost(cinfo, reread);
    return HeadersAgree(checked, reread) && (checked.depth == 0 || reread.bufferedBytes == checked.bufferedBytes);
}

// Every libjpeg call that can fail runs in this frame. Nothing here has a destructor,
// because the long jump back would skip it. 1 when every row was read; 0 otherwise, with
// the rows read so far kept when the picture had been created.
int DecodeJpegRows(jpeg_decompress_struct& cinfo, JpegErrors& errors, jpeg_progress_mgr& progress, std::FILE* file,
                   std::int64_t fileBytes, const JpegReduction& reduction, const DecodeLimits& limits,
                   const PictureInfo& checked, CImageImpl& image)
{
    if (setjmp(errors.jumpBack))
        return 0;
    jpeg_create_decompress(&cinfo);
    // Beyond this the library fails instead of allocating; it holds the whole picture
    // during the two-pass quantisation and all coefficients of a progressive file.
    cinfo.mem->max_memory_to_use = static_cast<long>(limits.maxStoreBytes);
    cinfo.progress = &progress;
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    if (!HasKnownColours(cinfo) || !FitsLimits(cinfo, limits) || !FitsScanBudget(cinfo, fileBytes)
        || !FrameAgrees(cinfo, checked))
        return 0;
    if (reduction.Requested()) {
        SetReducedOutput(cinfo, reduction);
        jpeg_start_decompress(&cinfo);
        return ReadReducedRows(cinfo, image);
    }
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

// The Orientation of the first APP1 segment that holds Exif; 1 without one.
int SavedOrientation(const jpeg_decompress_struct& cinfo)
{
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1)
            continue;
        const int orientation = ExifOrientationFromApp1(marker->data, marker->data_length);
        if (orientation != 1)
            return orientation;
    }
    return 1;
}

// Header only, in the same kind of frame as DecodeJpegRows: nothing here has a destructor.
int ReadJpegHeaderFields(jpeg_decompress_struct& cinfo, JpegErrors& errors, std::FILE* file, std::int64_t fileBytes,
                         PictureInfo& info)
{
    if (setjmp(errors.jumpBack))
        return 0;
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    // An APP1 segment holds at most 65533 bytes, and the library keeps it in its pool.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    info.width = static_cast<int>(cinfo.image_width);
    info.height = static_cast<int>(cinfo.image_height);
    info.orientation = SavedOrientation(cinfo);
    ReadFrameCost(cinfo, info);
    // The header ends where the first scan's data begin: the segments before it (comments,
    // profiles, thumbnails) earn the picture nothing.
    const long read = std::ftell(file);
    if (fileBytes >= 0 && read >= 0) {
        const std::int64_t scanStart = read - static_cast<std::int64_t>(cinfo.src->bytes_in_buffer);
        info.dataBytes = std::max<std::int64_t>(0, fileBytes - scanStart);
    }
    return 1;
}

}  // namespace

int CJpegImage::Read(CPictureSource& source)
{
    BeginRead();
    std::FILE* file = source.Rewound();
    if (file == nullptr)
        return 0;
    JpegErrors errors{};
    jpeg_decompress_struct cinfo{};
    const JpegDecompressGuard guard(cinfo);
    UseJpegErrors(cinfo, errors);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = LimitJpegScans;
    // Only the bytes from the first scan on earn a multi-scan frame its budget, when the
    // checked header told them; a size that cannot be told earns the least it allows.
    const std::int64_t earning = checked.dataBytes >= 0 ? checked.dataBytes : source.Size();
    return DecodeJpegRows(cinfo, errors, progress, file, std::max<std::int64_t>(earning, 0),
                          JpegReduction{loadMinWidth, loadMinHeight}, limits, checked, *this);
}

int ReadJpegHeader(CPictureSource& source, const DecodeLimits&, PictureInfo& header)
{
    std::FILE* file = source.Rewound();
    if (file == nullptr)
        return 0;
    JpegErrors errors{};
    jpeg_decompress_struct cinfo{};
    const JpegDecompressGuard guard(cinfo);
    UseJpegErrors(cinfo, errors);
    return ReadJpegHeaderFields(cinfo, errors, file, source.Size(), header);
}

ReadResult DecodeJpeg(CPictureSource& source, const PictureInfo& header, const LoadRequest& request, const DecodeLimits& limits,
                        CImageObject& out)
{
    return ReadInto<CJpegImage>(source, header, request, limits, out);
}
