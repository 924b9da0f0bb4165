#include "image/gif_decoder.h"

#include <array>
#include <cassert>
#include <cstring>

#include "image/alpha_background.h"
#include "image/byte_order.h"
#include "image/file_reader.h"
#include "image/gif_lzw.h"
#include "image/image_limits.h"
#include "image/image_object.h"
#include "image/picture_info.h"
#include "image/picture_source.h"
#include "image/row_sink.h"

namespace {

constexpr int kGraphicControlBytes = 4;
constexpr int kGraphicControlLabel = 0xF9;
constexpr int kMaxColours = 256;

// The colour table read last: the global one, replaced by a local one.
struct GifColourTable {
    std::array<std::uint8_t, 3 * kMaxColours> entries{};
    int count = 0;
};

// Reads the table announced by a packed field with bit 7 set. Entries the file does not
// hold stay black; the data that should follow are then missing too.
void ReadColourTable(CFileReader& file, int packed, GifColourTable& table)
{
    table.entries.fill(0);
    table.count = 1 << ((packed & 7) + 1);
    static_cast<void>(file.Read(table.entries.data(), 3 * table.count));
}

// Passes over data sub-blocks up to the zero-length terminator; false when the file ends
// first.
bool SkipSubBlocks(CFileReader& file)
{
    for (;;) {
        const int size = file.NextByte();
        if (size < 0)
            return false;
        if (size == 0)
            return true;
        if (file.Skip(size) < size)
            return false;
    }
}

// Stores decoded rows bottom-up into the picture, in the row order the image asks for:
// top to bottom, or the four interlace passes (every 8th row from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1).
class GifRowSink final : public CGifLineSink {
public:
    GifRowSink(std::uint8_t* bits, int lineBytes, int width, int height, bool interlaced)
        : bits(bits), lineBytes(lineBytes), width(width), height(height), interlaced(interlaced)
    {
    }

    int StoreLine(const std::uint8_t* pixels, int count) override
    {
        if (count < 0 || count > width)
            count = width;
        int row = 0;  // counted from the top
        if (interlaced) {
            if (pass >= kPasses)
                return -1;
            row = nextRow;
            AdvanceInterlace();
        } else {
            if (nextRow >= height)
                return -1;
            row = nextRow++;
        }
        ++rowsStored;
        std::memcpy(bits + static_cast<std::ptrdiff_t>(height - 1 - row) * lineBytes, pixels,
                    static_cast<std::size_t>(count));
        return 0;
    }

    // Rows the decoder delivered; fewer than the height means the data ran out.
    [[nodiscard]] int RowsStored() const { return rowsStored; }

private:
    static constexpr int kPasses = 4;
    static constexpr std::array<int, kPasses> kPassStart = {0, 4, 2, 1};
    static constexpr std::array<int, kPasses> kPassStep = {8, 8, 4, 2};

    void AdvanceInterlace()
    {
        nextRow += kPassStep[pass];
        // A pass whose first row lies below the picture is skipped.
        while (nextRow >= height && ++pass < kPasses)
            nextRow = kPassStart[pass];
    }

    int rowsStored = 0;
    std::uint8_t* bits;
    int lineBytes;
    int width;
    int height;
    bool interlaced;
    int nextRow = 0;
    int pass = 0;
};

// Hands decoded rows, top to bottom, to a row sink through the picture's one row.
class GifStreamedRows final : public CGifLineSink {
public:
    GifStreamedRows(CImageImpl& picture, CRowSink& sink, int height) : picture(picture), sink(sink), height(height) {}

    int StoreLine(const std::uint8_t* pixels, int count) override
    {
        if (count < 0 || count > picture.GetWidth())
            count = picture.GetWidth();
        if (rowsStored >= height)
            return -1;
        ++rowsStored;
        std::memcpy(picture.GetBits(), pixels, static_cast<std::size_t>(count));
        sink.PutRow(picture);
        return 0;
    }

    [[nodiscard]] int RowsStored() const { return rowsStored; }

private:
    CImageImpl& picture;
    CRowSink& sink;
    int height;
    int rowsStored = 0;
};

// The working state of one read: the file, the colour table read last, and where the
// rows go when they are not kept.
struct GifReadContext {
    CFileReader& file;
    CImageImpl& picture;
    CRowSink* rowSink;
    DecodeLimits limits;
    PictureInfo checked;
    GifColourTable table;
};

// Decodes the image's rows of `width` pixels into `lines`.
void DecodeRows(CFileReader& file, CGifLineSink& lines, int width)
{
    CGifDecoder decoder(file, lines);
    int badCodes = 0;
    // Damaged image data leave the rest of the picture 0; the picture is still the file's.
    static_cast<void>(decoder.DecodeImage(width, badCodes));
}

void BuildPalette(CImageImpl& picture, const GifColourTable& table)
{
    std::array<std::uint8_t, kMaxColours> red{};
    std::array<std::uint8_t, kMaxColours> green{};
    std::array<std::uint8_t, kMaxColours> blue{};
    const int transparent = picture.GetTransparentIndex();
    bool blackSeen = false;
    for (int i = 0; i < table.count; ++i) {
        red[i] = table.entries[3 * i];
        green[i] = table.entries[3 * i + 1];
        blue[i] = table.entries[3 * i + 2];
        blackSeen = blackSeen || (i != transparent && red[i] == 0 && green[i] == 0 && blue[i] == 0);
    }
    int count = table.count;
    if (transparent != -1) {
        // The transparent entry takes the background, as transparent pixels of every other
        // format do. Drawing with a transparent colour also needs black in the palette: the
        // unused entries are black already, and a full table without black gives up its
        // last entry other than the transparent one.
        assert(transparent >= 0 && transparent < kMaxColours);
        red[transparent] = kBackgroundRed;
        green[transparent] = kBackgroundGreen;
        blue[transparent] = kBackgroundBlue;
        if (!blackSeen && table.count >= kMaxColours) {
            const int last = transparent == kMaxColours - 1 ? kMaxColours - 2 : kMaxColours - 1;
            red[last] = green[last] = blue[last] = 0;
        }
        count = kMaxColours;
    }
    picture.SetPaletteRGB(count, red.data(), green.data(), blue.data());
}

// Whether an image of `pixels` pixels could be filled from the rest of the file. A file
// whose size cannot be told is given the benefit of the doubt.
bool DataCanFill(const CFileReader& file, std::int64_t pixels)
{
    const std::int64_t left = file.BytesLeft();
    return left < 0 || pixels <= CGifDecoder::MostPixels(left);
}

// The image descriptor, a local table and the image data. 0 for a picture too large to
// hold, and for one that not even the most compressed data left in the file could fill:
// both are refused like an allocation that failed rather than shown blank, so that a few
// bytes claiming a huge picture cost no store of that size. A file cut short that could
// still have held the whole image loads, its missing rows 0.
int ReadFirstImage(GifReadContext& context)
{
    std::array<std::uint8_t, kGifDescriptorBytes> descriptor{};
    if (context.file.Read(descriptor.data(), kGifDescriptorBytes) < kGifDescriptorBytes)
        return 1;
    const int width = GetLittleEndian16(descriptor.data() + 4);
    const int height = GetLittleEndian16(descriptor.data() + 6);
    const int packed = descriptor[8];
    if ((packed & 0x80) != 0)
        ReadColourTable(context.file, packed, context.table);
    const bool interlaced = (packed & 0x40) != 0;
    PictureInfo reread;
    reread.width = width;
    reread.height = height;
    reread.depth = 8;
    reread.interlaced = interlaced;
    const std::int64_t pixels = std::int64_t{width} * height;
    if (context.limits.ExceedPixels(width, height) || !DataCanFill(context.file, pixels)
        || !HeadersAgree(context.checked, reread))
        return 0;
    CImageImpl& picture = context.picture;
    // Interlaced rows come in four passes over the picture, so it is read whole.
    const bool streamed = context.rowSink != nullptr && !interlaced && width > 0 && height > 0;
    picture.Create(width, streamed ? 1 : height, 8, -1);
    if (width > 0 && height > 0 && picture.HasStore() == 0)
        return 0;
    if (context.table.count > 0)
        BuildPalette(picture, context.table);
    if (width == 0 || height == 0)
        return 1;
    bool complete = false;
    if (streamed) {
        context.rowSink->Begin(picture, height, RowOrder::kTopDown);
        GifStreamedRows lines(picture, *context.rowSink, height);
        DecodeRows(context.file, lines, width);
        complete = lines.RowsStored() >= height;
    } else {
        GifRowSink lines(picture.GetBits(), picture.GetLineBytes(), width, height, interlaced);
        DecodeRows(context.file, lines, width);
        complete = lines.RowsStored() >= height;
    }
    if (!complete)
        picture.NotePixelsMissing();
    return 1;
}

std::int64_t GifTableBytes(int packed)
{
    return (packed & 0x80) != 0 ? 3 * (std::int64_t{2} << (packed & 7)) : 0;
}

// The blocks after the screen descriptor, up to the first image. 1 however the file ends;
// 0 when ReadFirstImage refuses the image.
int ReadBlocks(GifReadContext& context)
{
    CFileReader& file = context.file;
    for (;;) {
        const int block = file.NextByte();
        if (block == kGifImageSeparator)
            // One picture is all the system needs: an animation gives its first frame.
            return ReadFirstImage(context);
        if (block != kGifExtensionIntroducer)
            return 1;
        const int label = file.NextByte();
        if (label < 0)
            return 1;
        if (label == kGraphicControlLabel) {
            const int size = file.NextByte();
            std::array<std::uint8_t, kGraphicControlBytes> data{};
            if (file.Read(data.data(), kGraphicControlBytes) != size)
                return 1;
            if ((data[0] & 1) != 0)
                context.picture.SetTransparentIndex(data[3]);
        }
        (void)SkipSubBlocks(file);
    }
}

// The bytes of the image data that follow an image descriptor whose packed field is
// `packed`: its sub-blocks, without their length bytes, up to the terminator or the end of
// the file. Comments, application blocks and later frames carry nothing the reader decodes.
std::int64_t ImageDataBytes(CFileReader& file, int packed)
{
    const std::int64_t table = GifTableBytes(packed);
    // The table, then the LZW minimum code size.
    if (file.Skip(table) < table || file.NextByte() < 0)
        return 0;
    std::int64_t bytes = 0;
    for (;;) {
        const int size = file.NextByte();
        if (size <= 0)
            return bytes;
        bytes += file.Skip(size);
    }
}

}  // namespace

int CGifImage::Read(CPictureSource& source)
{
    BeginRead();
    CFileReader file(source);
    if (file.IsOpen() == 0)
        return 0;
    std::array<std::uint8_t, kGifScreenBytes> screen{};
    const int got = file.Read(screen.data(), kGifScreenBytes);
    if (got < 4 || std::memcmp(screen.data(), "GIF8", 4) != 0)
        return 0;
    if (got < kGifScreenBytes)
        return 1;
    GifReadContext context{file, *this, rowSink, limits, checked, {}};
    if ((screen[10] & 0x80) != 0)
        ReadColourTable(file, screen[10], context.table);
    if (ReadBlocks(context) == 0) {
        Empty();
        return 0;
    }
    return 1;
}

int ReadGifHeader(CPictureSource& source, const DecodeLimits&, PictureInfo& header)
{
    CFileReader file(source);
    std::array<std::uint8_t, kGifScreenBytes> screen{};
    if (file.IsOpen() == 0)
        return 0;
    const int got = file.Read(screen.data(), kGifScreenBytes);
    if (got < 4 || std::memcmp(screen.data(), "GIF8", 4) != 0)
        return 0;
    if (got < kGifScreenBytes)
        return 1;
    const std::int64_t table = GifTableBytes(screen[10]);
    if (file.Skip(table) < table)
        return 1;
    for (;;) {
        const int block = file.NextByte();
        if (block == kGifImageSeparator) {
            std::array<std::uint8_t, kGifDescriptorBytes> descriptor{};
            if (file.Read(descriptor.data(), kGifDescriptorBytes) == kGifDescriptorBytes) {
                header.width = descriptor[4] | (descriptor[5] << 8);
                header.height = descriptor[6] | (descriptor[7] << 8);
                header.depth = 8;
                header.interlaced = (descriptor[8] & 0x40) != 0;
                header.dataBytes = ImageDataBytes(file, descriptor[8]);
            }
            return 1;
        }
        if (block != kGifExtensionIntroducer || file.NextByte() < 0 || !SkipSubBlocks(file))
            return 1;
    }
}

ReadResult DecodeGif(CPictureSource& source, const PictureInfo& header, const LoadRequest& request, const DecodeLimits& limits,
                        CImageObject& out)
{
    return ReadInto<CGifImage>(source, header, request, limits, out);
}
