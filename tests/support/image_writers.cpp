/*
 * Builds JPEG and PNG fixture files in memory: EncodeJpeg drives libjpeg through a destination
 * that collects its output in a vector, and EncodePng drives libpng through a write callback that
 * appends to one. Library errors go to handlers that print the message and abort, so a fixture
 * either comes out whole or the run stops. The Exif blocks are assembled byte by byte.
 * JpegClaiming and PngHeaderOnly start from a real encoded file, then cut it short and patch its
 * size fields.
 */
#include "support/image_writers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

namespace {

// libjpeg destination that appends to a vector.
struct VectorDestination {
    // Must stay the first member: libjpeg hands the callbacks only cinfo->dest, a pointer to this
    // field, and they cast it back to the whole struct.
    jpeg_destination_mgr pub;
    std::vector<std::uint8_t>* out;
    std::vector<std::uint8_t> block;
};

void StartDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    dest->block.resize(4096);
    dest->pub.next_output_byte = dest->block.data();
    dest->pub.free_in_buffer = dest->block.size();
}

// libjpeg calls this only when the staging buffer is completely full, so the whole block is
// appended regardless of free_in_buffer, and the buffer is then handed back empty.
boolean FlushDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    dest->out->insert(dest->out->end(), dest->block.begin(), dest->block.end());
    dest->pub.next_output_byte = dest->block.data();
    dest->pub.free_in_buffer = dest->block.size();
    return TRUE;
}

void FinishDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    // At the end the buffer is usually part full: with 1000 bytes still free in the 4096-byte
    // block, only the 3096 written bytes are appended.
    const std::size_t used = dest->block.size() - dest->pub.free_in_buffer;
    dest->out->insert(dest->out->end(), dest->block.begin(), dest->block.begin() + static_cast<std::ptrdiff_t>(used));
}

// A fixture the library refuses to write is a fault in the test itself.
[[noreturn]] void FailJpegWrite(j_common_ptr cinfo)
{
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    std::fprintf(stderr, "test JPEG writer: %s\n", message);
    std::abort();
}

int JpegComponents(JpegColour colour)
{
    switch (colour) {
    case JpegColour::Gray:
        return 1;
    case JpegColour::TwoChannel:
        return 2;
    case JpegColour::Cmyk:
    case JpegColour::Ycck:
        return 4;
    default:
        return 3;
    }
}

void SetJpegColour(jpeg_compress_struct& cinfo, JpegColour colour)
{
    // in_color_space has to be set before jpeg_set_defaults, which picks the stored colour space
    // from it: RGB input is stored as YCbCr, CMYK as CMYK, gray as gray, and the two-component
    // unknown input as unknown.
    switch (colour) {
    case JpegColour::Gray:
        cinfo.in_color_space = JCS_GRAYSCALE;
        break;
    case JpegColour::TwoChannel:
        cinfo.in_color_space = JCS_UNKNOWN;
        break;
    case JpegColour::Cmyk:
    case JpegColour::Ycck:
        cinfo.in_color_space = JCS_CMYK;
        break;
    default:
        cinfo.in_color_space = JCS_RGB;
        break;
    }
    jpeg_set_defaults(&cinfo);
    // Rgb and Ycck differ from the defaults only in the stored colour space, so they are switched
    // after jpeg_set_defaults, which would otherwise undo the choice.
    if (colour == JpegColour::Rgb)
        jpeg_set_colorspace(&cinfo, JCS_RGB);
    if (colour == JpegColour::Ycck)
        jpeg_set_colorspace(&cinfo, JCS_YCCK);
    // Full-resolution colour keeps flat test areas close to their colours.
    for (int i = 0; i < cinfo.num_components; ++i) {
        cinfo.comp_info[i].h_samp_factor = 1;
        cinfo.comp_info[i].v_samp_factor = 1;
    }
}

// One DC scan, then each AC coefficient on its own with `passes` scans of successive
// approximation.
void SetCoefficientScans(jpeg_compress_struct& cinfo, std::vector<jpeg_scan_info>& scans, int passes)
{
    // The fields are components in scan, component indexes, Ss, Se, Ah and Al; this first entry
    // sends the whole DC coefficient of component 0 in one scan.
    scans.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
    for (int k = 1; k < 64; ++k) {
        // The first scan of coefficient k drops its low passes - 1 bits, and each later scan
        // refines one bit: with passes 3, coefficient 5 gets (Ah 0, Al 2), (2, 1) and (1, 0), and
        // the script holds 1 + 63 * 3 = 190 scans.
        scans.push_back({1, {0, 0, 0, 0}, k, k, 0, passes - 1});
        for (int bit = passes - 1; bit > 0; --bit)
            scans.push_back({1, {0, 0, 0, 0}, k, k, bit, bit - 1});
    }
    // libjpeg keeps only this pointer, so `scans` must outlive the compression; EncodeJpeg keeps
    // it alive until after jpeg_finish_compress.
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
}

void PackRow(const PngImage& image, int y, std::vector<png_byte>& row)
{
    const int channels = PngChannels(image.colorType);
    const std::size_t first = static_cast<std::size_t>(y) * image.width * channels;
    std::fill(row.begin(), row.end(), 0);
    for (int i = 0; i < image.width * channels; ++i) {
        const std::uint16_t value = image.samples.at(first + i);
        if (image.bitDepth == 16) {
            row[2 * i] = static_cast<png_byte>(value >> 8);
            row[2 * i + 1] = static_cast<png_byte>(value);
        } else if (image.bitDepth == 8) {
            row[i] = static_cast<png_byte>(value);
        } else {
            // Leftmost sample in the most significant bits.
            const int perByte = 8 / image.bitDepth;
            // At depth 2 four samples share a byte: sample 4 goes to byte 1 with shift 8 - 2 * 1 =
            // 6, and sample 3 to byte 0 with shift 0, which is why the row was cleared first.
            const int shift = 8 - image.bitDepth * (i % perByte + 1);
            row[i / perByte] |= static_cast<png_byte>(value << shift);
        }
    }
}

void AppendPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

[[noreturn]] void FailPngWrite(png_structp, png_const_charp message)
{
    std::fprintf(stderr, "test PNG writer: %s\n", message);
    std::abort();
}

void SetPngTransparency(png_structp png, png_infop info, const PngImage& image)
{
    if (!image.paletteAlpha.empty())
        png_set_tRNS(png, info, image.paletteAlpha.data(), static_cast<int>(image.paletteAlpha.size()), nullptr);
    if (image.transparent) {
        png_color_16 colour{};
        const std::vector<std::uint16_t>& value = *image.transparent;
        // A single value is a gray key for colour type 0; any other size is read as red, green and
        // blue, and .at throws when fewer than three are given.
        if (value.size() == 1) {
            colour.gray = value[0];
        } else {
            colour.red = value.at(0);
            colour.green = value.at(1);
            colour.blue = value.at(2);
        }
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
}

}  // namespace

int PngChannels(int colorType)
{
    switch (colorType) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

std::vector<std::uint8_t> EncodeJpeg(int width, int height, JpegColour colour,
                                     const std::vector<std::uint8_t>& samples, const JpegOptions& options)
{
    std::vector<std::uint8_t> out;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    errors.error_exit = FailJpegWrite;
    jpeg_create_compress(&cinfo);
    VectorDestination dest{};
    dest.pub.init_destination = StartDestination;
    dest.pub.empty_output_buffer = FlushDestination;
    dest.pub.term_destination = FinishDestination;
    dest.out = &out;
    cinfo.dest = &dest.pub;
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = JpegComponents(colour);
    SetJpegColour(cinfo, colour);
    // Quality, coding and the Adobe flag are set after SetJpegColour, because jpeg_set_defaults
    // there resets the quantization tables and the colour-space call sets write_Adobe_marker
    // itself.
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    cinfo.arith_code = options.arithmetic ? TRUE : FALSE;
    cinfo.write_Adobe_marker = options.adobeMarker ? TRUE : FALSE;
    std::vector<jpeg_scan_info> scans;
    if (options.scansPerCoefficient > 0)
        SetCoefficientScans(cinfo, scans, options.scansPerCoefficient);
    else if (options.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline, so
    // the APP1 segment has to be written here.
    if (!options.app1.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, options.app1.data(), static_cast<unsigned>(options.app1.size()));
    const std::size_t rowSamples = static_cast<std::size_t>(width) * cinfo.input_components;
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg takes a non-const row but does not write to it.
        JSAMPROW row = const_cast<JSAMPLE*>(samples.data() + cinfo.next_scanline * rowSamples);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return out;
}

std::vector<std::uint8_t> EncodePng(const PngImage& image)
{
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, FailPngWrite, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendPngBytes, nullptr);
    png_set_compression_level(png, image.compressionLevel);
    // The compression buffer size is the size of each IDAT chunk libpng emits, so a small
    // idatBytes spreads the image data over many chunks.
    if (image.idatBytes > 0)
        png_set_compression_buffer_size(png, static_cast<std::size_t>(image.idatBytes));
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                 image.bitDepth, image.colorType,
                 image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (const Rgb& entry : image.palette)
        palette.push_back({entry.red, entry.green, entry.blue});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    SetPngTransparency(png, info, image);
    if (!image.exif.empty())
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(image.exif.size()),
                       const_cast<png_bytep>(image.exif.data()));
    png_write_info(png, info);
    // With Adam7 this returns 7, and libpng expects every full row once per pass, taking out that
    // pass's pixels itself; without interlacing it returns 1.
    const int passes = png_set_interlace_handling(png);
    const std::size_t rowBytes =
        (static_cast<std::size_t>(image.width) * PngChannels(image.colorType) * image.bitDepth + 7) / 8;
    std::vector<png_byte> row(rowBytes);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < image.height; ++y) {
            PackRow(image, y, row);
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<std::uint8_t> ExifWithOrientation(int orientation, bool bigEndian)
{
    const auto put16 = [bigEndian](std::vector<std::uint8_t>& out, unsigned value) {
        const std::uint8_t high = static_cast<std::uint8_t>(value >> 8), low = static_cast<std::uint8_t>(value);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    };
    const auto put32 = [&put16, bigEndian](std::vector<std::uint8_t>& out, std::uint32_t value) {
        put16(out, bigEndian ? value >> 16 : value & 0xFFFF);
        put16(out, bigEndian ? value & 0xFFFF : value >> 16);
    };
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(bigEndian ? 'M' : 'I'),
                                     static_cast<std::uint8_t>(bigEndian ? 'M' : 'I')};
    put16(out, 42);
    put32(out, 8);       // the first directory follows the header
    put16(out, 1);       // one entry
    put16(out, 0x0112);  // Orientation
    put16(out, 3);       // SHORT
    put32(out, 1);       // one value
    // A SHORT sits left-aligned in the 4-byte value field: orientation 6 is stored as 06 00 00 00
    // little-endian or 00 06 00 00 big-endian, and the whole block is 26 bytes.
    put16(out, static_cast<unsigned>(orientation));
    put16(out, 0);       // the rest of the value field
    put32(out, 0);       // no next directory
    return out;
}

std::vector<std::uint8_t> ExifApp1WithOrientation(int orientation, bool bigEndian)
{
    std::vector<std::uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
    const std::vector<std::uint8_t> tiff = ExifWithOrientation(orientation, bigEndian);
    out.insert(out.end(), tiff.begin(), tiff.end());
    return out;
}

std::vector<std::uint8_t> JpegClaiming(int width, int height)
{
    std::vector<std::uint8_t> bytes =
        EncodeJpeg(16, 16, JpegColour::Gray, std::vector<std::uint8_t>(256, 128), JpegOptions{50});
    for (std::size_t i = 0; i + 9 < bytes.size(); ++i) {
        // In a baseline frame header (FF C0) the two length bytes and the precision byte come
        // first, so height is at i+5 and i+6 and width at i+7 and i+8, big-endian; the loop bound
        // keeps i+8 inside the buffer.
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<std::uint8_t>(height);
            bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<std::uint8_t>(width);
        }
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
            // The scan header's length counts its own two length bytes but not the marker, so
            // cutting at i + 2 + length ends the file just after the scan header, before any
            // entropy-coded data.
            const std::size_t length = (std::size_t{bytes[i + 2]} << 8) | bytes[i + 3];
            bytes.resize(i + 2 + length);
            break;
        }
    }
    return bytes;
}

std::vector<std::uint8_t> PngHeaderOnly(int width, int height)
{
    PngImage png;
    png.width = 1;
    png.height = 1;
    png.samples = {0};
    std::vector<std::uint8_t> bytes = EncodePng(png);
    // Signature (8), IHDR length and type (8), width and height; then the IHDR's CRC, which
    // the size check does not look at.
    bytes.resize(8 + 8 + 13 + 4);
    for (int i = 0; i < 4; ++i) {
        // Width and height are written big-endian at offsets 16 and 20: width 70000 (0x00011170)
        // becomes 00 01 11 70.
        bytes[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> (24 - 8 * i));
        bytes[20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (24 - 8 * i));
    }
    return bytes;
}
