#include "image/png_decoder.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <png.h>

#include "image/alpha_background.h"
#include "image/file_handle.h"
#include "image/image_limits.h"
#include "image/byte_order.h"
#include "image/exif_orientation.h"
#include "image/file_reader.h"
#include "image/image_object.h"
#include "image/picture_info.h"
#include "image/picture_reader.h"
#include "image/picture_source.h"
#include "image/row_sink.h"

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kPngIhdrBytes = 13;
// PNG lengths and sizes are at most 2^31 - 1.
constexpr std::uint32_t kMaxPngNumber = 0x7FFFFFFF;
// The Orientation lives in the first directory, near the start of the block; a larger
// eXIf chunk (one with a thumbnail) is read this far and no further.
constexpr std::uint32_t kMaxExifBytes = 64 * 1024;

// Samples a pixel of each colour type has; 0 for a type PNG does not define.
int PngChannels(int colorType)
{
    switch (colorType) {
    case 0:
    case 3:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

// The chunks after IHDR, up to IEND: the orientation from an eXIf chunk before the first
// IDAT, where writers put it, and the bytes of all IDAT chunks, which alone carry the
// picture. Every other chunk is passed over by its length, unread.
void ReadPngChunks(CFileReader& file, PictureInfo& header)
{
    header.dataBytes = 0;
    bool seenData = false;
    for (;;) {
        std::array<std::uint8_t, 8> head{};
        if (file.Read(head.data(), 8) < 8)
            return;
        const std::uint32_t length = GetBigEndian32(head.data());
        if (length > kMaxPngNumber || std::memcmp(head.data() + 4, "IEND", 4) == 0)
            return;
        if (std::memcmp(head.data() + 4, "IDAT", 4) == 0) {
            seenData = true;
            header.dataBytes += length;
        } else if (!seenData && std::memcmp(head.data() + 4, "eXIf", 4) == 0 && header.orientation == 1) {
            std::vector<std::uint8_t> exif(std::min(length, kMaxExifBytes));
            const int got = file.Read(exif.data(), static_cast<int>(exif.size()));
            header.orientation = ExifOrientation(exif.data(), static_cast<std::size_t>(got));
            if (file.Seek(file.Tell() + std::int64_t{length} - got + 4) == 0)
                return;
            continue;
        }
        // The chunk's data and its CRC.
        if (file.Seek(file.Tell() + std::int64_t{length} + 4) == 0)
            return;
    }
}

// Cap on one ancillary chunk (text, ICC profile) and on what a compressed one may expand to;
// the image data is not held in one piece and is bounded by the picture limits instead.
constexpr png_alloc_size_t kMaxPngChunkBytes = 8 << 20;
// Deflate writes a match of 258 bytes in at least two bits, so no stream expands more than
// 1032 times: a file smaller than its pixel bytes over this must run out of data first.
constexpr std::int64_t kMaxDeflateRatio = 1032;
// Chunks that cannot change a pixel, skipped unread: libpng would otherwise allocate what a
// suggested palette's length claims before it reads a byte of it, whatever the chunk cap.
constexpr png_byte kSkippedChunks[] = "tEXt\0zTXt\0iTXt\0sPLT\0hIST\0pCAL\0sCAL\0oFFs\0pHYs\0tIME\0eXIf\0sTER";
constexpr int kSkippedChunkCount = static_cast<int>(sizeof kSkippedChunks / 5);
// libpng keeps the current and the previous row as the file stores them.
constexpr std::int64_t kLibraryRows = 2;

// Background for compositing transparent pixels, given at 8 bits for 16-bit files too: the
// library scales it up itself when the samples are to be stripped to 8 bits after
// compositing. A gray file of 1, 2 or 4 bits takes its gray in its own bit depth, so white
// is its brightest level there.
png_color_16 BackgroundFor(int bitDepth)
{
    const int grayBits = bitDepth < 8 ? bitDepth : 8;
    const auto gray = static_cast<png_uint_16>(kBackgroundGray >> (8 - grayBits));
    return png_color_16{0, kBackgroundRed, kBackgroundGreen, kBackgroundBlue, gray};
}

[[noreturn]] void LeaveOnPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// libpng prints warnings on stderr; the reader shows nothing.
void DropPngWarning(png_structp, png_const_charp) {}

// Destroys the read and information structures on every path out of the reader.
class PngReadGuard {
public:
    PngReadGuard() = default;
    ~PngReadGuard()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    PngReadGuard(const PngReadGuard&) = delete;
    PngReadGuard& operator=(const PngReadGuard&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

// Whether the header asks for what the picture limits allow, what the library's rows may
// take, and no more pixels than the file's bytes can hold.
bool HeaderFitsLimits(png_structp png, png_infop info, std::int64_t fileBytes, const DecodeLimits& limits)
{
    const std::int64_t width = png_get_image_width(png, info);
    const std::int64_t height = png_get_image_height(png, info);
    const std::int64_t bitsPerPixel = std::int64_t{png_get_bit_depth(png, info)} * png_get_channels(png, info);
    const std::int64_t fileRowBytes = (width * bitsPerPixel + 7) / 8;
    if (limits.ExceedPixels(width, height) || kLibraryRows * fileRowBytes > limits.maxStoreBytes)
        return false;
    const std::int64_t leastBytes = width * height * bitsPerPixel / 8 / kMaxDeflateRatio;
    return fileBytes < 0 || fileBytes >= leastBytes;
}

// The file's palette: count entries of red, green, blue; 0 without one. An entry that the
// file gives an alpha below 255 is composited over the background here, as every other
// transparent pixel is, so the indices stay as stored.
int CopyPalette(png_structp png, png_infop info, std::array<std::uint8_t, 3 * 256>& triples)
{
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) == 0 || palette == nullptr)
        return 0;
    count = std::clamp(count, 0, 256);
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    if (png_get_tRNS(png, info, &alpha, &alphaCount, nullptr) == 0 || alpha == nullptr)
        alphaCount = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t entryAlpha = i < alphaCount ? alpha[i] : 255;
        triples[3 * i] = CompositeOver(palette[i].red, entryAlpha, kBackgroundRed);
        triples[3 * i + 1] = CompositeOver(palette[i].green, entryAlpha, kBackgroundGreen);
        triples[3 * i + 2] = CompositeOver(palette[i].blue, entryAlpha, kBackgroundBlue);
    }
    return count;
}

// Transparent pixels over the fixed background, 8-bit samples, blue before red. Answers
// the number of passes over the rows.
int ChooseTransformations(png_structp png, png_infop info)
{
    const png_color_16 background = BackgroundFor(png_get_bit_depth(png, info));
    png_set_background(png, &background, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    if (png_get_bit_depth(png, info) == 16)
        png_set_strip_16(png);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return passes;
}

// Bits per pixel of the rows as the library delivers them, or 0 when they are not a depth
// the picture can hold or not as long as such a row: the rows go straight into the
// picture, so this must hold before the first one is read.
int DeliveredDepth(png_structp png, png_infop info)
{
    const int depth = png_get_bit_depth(png, info) * png_get_channels(png, info);
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 24)
        return 0;
    const std::int64_t rowBytes = (std::int64_t{depth} * png_get_image_width(png, info) + 7) / 8;
    return png_get_rowbytes(png, info) == static_cast<std::size_t>(rowBytes) ? depth : 0;
}

// How much of the file is handed to the library at a time. Data beyond the picture's last
// row cost at most one such piece to read, and the library inflates no more than one row
// past the picture before it stops.
constexpr std::size_t kPngPieceBytes = 16 * 1024;

// One read, as the library's callbacks see it: what they check the header against, where
// the rows go, and how far the picture has come.
struct PngProgress {
    DecodeLimits limits;
    std::int64_t fileBytes = -1;
    PictureInfo checked;
    CImageImpl* image = nullptr;
    CRowSink* sink = nullptr;
    bool streamed = false;
    int height = 0;
    int lastPass = 0;  // the last pass that has pixels, 0 for a file that is not interlaced
    bool done = false; // the last pass's last row is in place
};

PngProgress& ProgressOf(png_structp png)
{
    return *static_cast<PngProgress*>(png_get_progressive_ptr(png));
}

// The last of the seven passes that has pixels in a width x height picture.
int LastInterlacePass(png_uint_32 width, png_uint_32 height)
{
    for (int pass = 6; pass > 0; --pass) {
        if (PNG_PASS_COLS(width, pass) != 0 && PNG_PASS_ROWS(height, pass) != 0)
            return pass;
    }
    return 0;
}

// The header is in: it must be the one the load checked and within the limits; the picture
// is then made to take the rows. A refusal leaves by the library's error.
void PngHeaderReady(png_structp png, png_infop info)
{
    PngProgress& progress = ProgressOf(png);
    PictureInfo reread;
    reread.width = static_cast<int>(png_get_image_width(png, info));
    reread.height = static_cast<int>(png_get_image_height(png, info));
    reread.depth = png_get_bit_depth(png, info) * png_get_channels(png, info);
    reread.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (!HeaderFitsLimits(png, info, progress.fileBytes, progress.limits) || !HeadersAgree(progress.checked, reread))
        png_error(png, "refused");
    // Taken before the transformations are set up: for a file with transparent entries
    // the library composites its own copy of the palette, and what it leaves there is not
    // ours to rely on.
    std::array<std::uint8_t, 3 * 256> triples{};
    const int paletteCount = CopyPalette(png, info, triples);
    // The picture keeps the file's colour type, alpha and all.
    const int colorType = png_get_color_type(png, info);
    const int passes = ChooseTransformations(png, info);
    const int depth = DeliveredDepth(png, info);
    if (depth == 0)
        png_error(png, "refused");
    // An interlaced file completes no row before its last pass, so it is read whole.
    progress.streamed = progress.sink != nullptr && passes == 1;
    progress.height = reread.height;
    progress.lastPass = passes == 1 ? 0 : LastInterlacePass(png_get_image_width(png, info), reread.height);
    CImageImpl& image = *progress.image;
    image.Create(reread.width, progress.streamed ? 1 : reread.height, depth, colorType);
    if (!image.HasStore())
        png_error(png, "refused");
    if (colorType == PNG_COLOR_TYPE_PALETTE && paletteCount > 0)
        image.SetPaletteTriples(paletteCount, triples.data());
    if (progress.streamed)
        progress.sink->Begin(image, reread.height, RowOrder::kTopDown);
}

// A row of a pass is in (null: the pass leaves that row as it was). Each pass adds its
// pixels to what the earlier passes left in the picture's row; the file's top row is the
// picture's last row.
void PngRowReady(png_structp png, png_bytep row, png_uint_32 number, int pass)
{
    PngProgress& progress = ProgressOf(png);
    const auto y = static_cast<int>(number);
    if (progress.done || y >= progress.height)
        return;
    CImageImpl& image = *progress.image;
    if (row != nullptr) {
        const std::int64_t line = progress.streamed ? 0 : progress.height - 1 - y;
        std::uint8_t* target = image.GetBits() + line * image.GetLineBytes();
        png_progressive_combine_row(png, target, row);
        if (progress.streamed)
            progress.sink->PutRow(image);
    }
    progress.done = pass == progress.lastPass && y == progress.height - 1;
}

// Every libpng call that can fail runs in this frame. Nothing here has a destructor,
// because the long jump back would skip it. The file is handed to the library a piece at a
// time until the last pass's last row is in place, and no further: data beyond it cannot
// change a pixel, and a few kilobytes of them can inflate to gigabytes. 1 when every row
// was read; 0 otherwise, with the rows read so far kept when the picture had been created.
// With a sink, a file that is not interlaced goes to it row by row, through a picture one
// row high.
int DecodePngRows(png_structp png, png_infop info, std::FILE* file, PngProgress& progress, std::uint8_t* piece)
{
    if (setjmp(png_jmpbuf(png)))
        return 0;
    // Neither side of a picture can be longer than the picture may be large.
    const auto maxSide = static_cast<png_uint_32>(std::min<std::int64_t>(progress.limits.maxPixels, PNG_UINT_31_MAX));
    png_set_user_limits(png, maxSide, maxSide);
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, kSkippedChunkCount);
    png_set_progressive_read_fn(png, &progress, PngHeaderReady, PngRowReady, nullptr);
    while (!progress.done) {
        const std::size_t got = std::fread(piece, 1, kPngPieceBytes, file);
        if (got == 0)
            return 0;
        png_process_data(png, info, piece, got);
    }
    return 1;
}

}  // namespace

int CPngImage::Read(CPictureSource& source)
{
    BeginRead();
    std::FILE* file = source.Rewound();
    if (file == nullptr)
        return 0;
    PngReadGuard guard;
    guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, LeaveOnPngError, DropPngWarning);
    if (!guard.png)
        return 0;
    guard.info = png_create_info_struct(guard.png);
    if (!guard.info)
        return 0;
    PngProgress progress;
    progress.limits = limits;
    progress.fileBytes = source.Size();
    progress.checked = checked;
    progress.image = this;
    progress.sink = rowSink;
    std::vector<std::uint8_t> piece(kPngPieceBytes);
    return DecodePngRows(guard.png, guard.info, file, progress, piece.data());
}

int ReadPngHeader(CPictureSource& source, const DecodeLimits&, PictureInfo& header)
{
    CFileReader file(source);
    std::array<std::uint8_t, 8 + 8 + kPngIhdrBytes> head{};
    if (file.IsOpen() == 0 || file.Read(head.data(), static_cast<int>(head.size())) < static_cast<int>(head.size()))
        return 0;
    if (!std::equal(kPngSignature.begin(), kPngSignature.end(), head.begin())
        || GetBigEndian32(head.data() + 8) != kPngIhdrBytes || std::memcmp(head.data() + 12, "IHDR", 4) != 0)
        return 0;
    const std::uint32_t width = GetBigEndian32(head.data() + 16);
    const std::uint32_t height = GetBigEndian32(head.data() + 20);
    if (width == 0 || height == 0 || width > kMaxPngNumber || height > kMaxPngNumber)
        return 0;
    header.width = static_cast<int>(width);
    header.height = static_cast<int>(height);
    header.depth = head[24] * PngChannels(head[25]);
    header.interlaced = head[28] != 0;
    // Past the IHDR chunk's CRC.
    if (file.Seek(static_cast<std::int64_t>(head.size()) + 4) == 0)
        return 1;
    ReadPngChunks(file, header);
    return 1;
}

ReadResult DecodePng(CPictureSource& source, const PictureInfo& header, const LoadRequest& request, const DecodeLimits& limits,
                        CImageObject& out)
{
    return ReadInto<CPngImage>(source, header, request, limits, out);
}
