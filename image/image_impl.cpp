/*
 * Keeps a picture as a DIB store, with header, optional colour table and rows in one byte vector
 * and imageBits pointing at the rows inside it. Create and AdoptStore set the store and geometry,
 * then UpdateChannelMasks works out how 16- and 32-bit pixels split into red, green and blue.
 * GetRGB and SetRGB try, in order, the palette, a gray ramp for index depths, those masks, and
 * plain blue-green-red bytes. The palette setters install a CPalette and set the colour type's
 * palette values.
 */
#include "image/image_impl.h"

#include <bit>

#include "image/byte_order.h"
#include "image/dib.h"
#include "image/image_limits.h"
#include "image/message_hook.h"

namespace {

// Factor that spreads a gray level of 1, 2, 4 or 8 bits over 0..255.
constexpr int GrayScale(int depth)
{
    // Example: 2 bits give levels 0..3 and 3 x 85 = 255; 4 bits give 15 x 17 = 255.
    return depth == 1 ? 255 : depth == 2 ? 85 : depth == 4 ? 17 : 1;
}

// The conversion's gray weighting, rounded, so that v, v, v gives v back.
int GrayOf(int red, int green, int blue)
{
    // Weights of 0.3, 0.6 and 0.1; for v, v, v this is (10v + 5) / 10 = v, and pure red 255 gives
    // (765 + 5) / 10 = 77.
    return (3 * red + 6 * green + blue + 5) / 10;
}

// The gray level of `depth` bits nearest to an 8-bit gray.
int NearestGrayLevel(int gray, int depth)
{
    const int maximum = (1 << depth) - 1;
    // Rounds to the nearest level: at depth 2, gray 128 gives (384 + 127) / 255 = 2, which reads
    // back as 2 x 85 = 170.
    return (gray * maximum + 127) / 255;
}

bool IsIndexDepth(int depth)
{
    return depth == 1 || depth == 2 || depth == 4 || depth == 8;
}

bool IsStoreDepth(int depth)
{
    return IsIndexDepth(depth) || depth == 16 || depth == 24 || depth == 32;
}

}  // namespace

CImageImpl::~CImageImpl() = default;

int CImageImpl::InBounds(int x, int y) const
{
    return (x >= 0 && x < imageWidth && y >= 0 && y < imageHeight) ? 1 : 0;
}

void CImageImpl::Create(int width, int height, int depth, int colorType)
{
    imageWidth = width;
    imageHeight = height;
    imageDepth = depth;
    // A negative colour type picks gray (0) for depths up to 8 and colour (2) above.
    imageColorType = colorType >= 0 ? colorType : (depth <= 8 ? 0 : 2);
    // The old store goes before the new one is made, so the two never coexist.
    std::vector<std::uint8_t>().swap(imageInfo);
    imageBits = nullptr;
    imagePalette.reset();

    // When CreateDib returns empty, the image keeps its new width and height but has no store and
    // null bits, and imageLineBytes keeps its old value.
    std::vector<std::uint8_t> store = CreateDib(depth, width, height);
    if (!store.empty()) {
        imageInfo = std::move(store);
        imageBits = imageInfo.data() + DibBitsOffset(imageInfo.data());
        imageLineBytes = static_cast<std::int32_t>(DibLineBytes(depth, width));
    }
    // Runs after the store is set, since bit-field masks are read from its header.
    UpdateChannelMasks();
}

int CImageImpl::GetIndex(int x, int y) const
{
    if (!Inside(x, y))
        return -1;
    const std::uint8_t* row = Row(y);
    switch (imageDepth) {
    case 1:
        // Pixels are packed from the most significant bits: x = 5 at depth 1 is bit 7 - 5 = 2 of
        // byte 0.
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 2:
        return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
    case 4:
        // Even x is the high nibble, odd x the low one.
        return (x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4);
    case 8:
        return row[x];
    default:
        return -1;
    }
}

int CImageImpl::SetIndex(int x, int y, int value)
{
    if (!Inside(x, y))
        return 0;
    std::uint8_t* row = Row(y);
    switch (imageDepth) {
    case 1: {
        const int shift = 7 - (x & 7);
        std::uint8_t& b = row[x >> 3];
        // Only the low bits of value are kept, so a too-large index wraps instead of spilling into
        // a neighbour: 5 at depth 2 stores 1.
        b = static_cast<std::uint8_t>((b & ~(1 << shift)) | ((value & 1) << shift));
        return 1;
    }
    case 2: {
        const int shift = 6 - 2 * (x & 3);
        std::uint8_t& b = row[x >> 2];
        b = static_cast<std::uint8_t>((b & ~(3 << shift)) | ((value & 3) << shift));
        return 1;
    }
    case 4: {
        std::uint8_t& b = row[x >> 1];
        b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0) | (value & 15))
                    : static_cast<std::uint8_t>((b & 0x0F) | ((value & 15) << 4));
        return 1;
    }
    case 8:
        row[x] = static_cast<std::uint8_t>(value);
        return 1;
    default:
        return 0;
    }
}

std::uint32_t CImageImpl::ReadPacked(int x, int y) const
{
    // No bounds check here; both callers have passed Inside first.
    const std::uint8_t* row = Row(y);
    if (imageDepth == 16) {
        const std::uint8_t* p = row + 2 * static_cast<std::ptrdiff_t>(x);
        return GetLittleEndian16(p);
    }
    // Any depth other than 16 reads four little-endian bytes; only 32 reaches this through
    // useMasks.
    return GetLittleEndian32(row + 4 * static_cast<std::ptrdiff_t>(x));
}

void CImageImpl::WritePacked(int x, int y, std::uint32_t value)
{
    const int bytes = imageDepth / 8;
    std::uint8_t* p = Row(y) + static_cast<std::ptrdiff_t>(bytes) * x;
    // Little-endian, one byte per 8 bits of depth, so a 16-bit pixel writes only the low two bytes
    // of value.
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

int CImageImpl::GetRGB(int x, int y, std::uint8_t& red, std::uint8_t& green,
                       std::uint8_t& blue) const
{
    if (!Inside(x, y))
        return 0;
    // A palette wins over every other path, whatever the depth.
    if (imagePalette)
        return GetPaletteEntryRGB(imagePalette.get(), GetIndex(x, y), red, green, blue);
    if (IsIndexDepth(imageDepth)) {
        // Without a palette, index depths read as gray: a 4-bit value of 9 gives 153.
        const auto gray = static_cast<std::uint8_t>(GetIndex(x, y) * GrayScale(imageDepth));
        red = green = blue = gray;
        return 1;
    }
    if (useMasks) {
        const std::uint32_t pixel = ReadPacked(x, y);
        std::uint8_t* outputs[3] = {&red, &green, &blue};
        for (int c = 0; c < 3; ++c) {
            const ChannelMask& channel = channels[static_cast<std::size_t>(c)];
            // Rescaled to 0..255 with rounding: a 5-bit value of 16 gives (4080 + 15) / 31 = 132;
            // an empty mask gives 0 instead of dividing by zero.
            const std::uint64_t value = (pixel & channel.mask) >> channel.shift;
            *outputs[c] = channel.maximum == 0
                              ? 0
                              : static_cast<std::uint8_t>((value * 255 + channel.maximum / 2)
                                                          / channel.maximum);
        }
        return 1;
    }
    // Three whole bytes per pixel exist only from 24 bits on; other depths have no colour.
    if (imageDepth < 24)
        return 0;
    // The 64-bit product keeps x times depth from overflowing on wide rows.
    const std::uint8_t* p = Row(y) + std::int64_t{x} * imageDepth / 8;
    blue = p[0];
    green = p[1];
    red = p[2];
    return 1;
}

int CImageImpl::SetRGB(int x, int y, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    if (!Inside(x, y))
        return 0;
    // Any odd colour type, as InstallPalette leaves it, maps the colour to the nearest palette
    // entry.
    if (imageColorType & 1) {
        const int index = NearestPaletteIndex(imagePalette.get(), red, green, blue);
        // A palette without entries has no colour to offer; writing -1 would store the
        // highest value instead.
        if (index < 0)
            return 0;
        (void)SetIndex(x, y, index);
        return 1;
    }
    if (IsIndexDepth(imageDepth)) {
        const int gray = GrayOf(red, green, blue);
        // At depth 8 the gray is stored as it is; smaller depths round to their nearest level.
        return SetIndex(x, y, imageDepth == 8 ? gray : NearestGrayLevel(gray, imageDepth));
    }
    if (useMasks) {
        const std::uint8_t inputs[3] = {red, green, blue};
        std::uint32_t pixel = ReadPacked(x, y);
        for (int c = 0; c < 3; ++c) {
            const ChannelMask& channel = channels[static_cast<std::size_t>(c)];
            // Rounded back to the channel's range, then masked so no channel touches another's
            // bits; bits outside all three masks keep the values read from the pixel.
            const std::uint64_t value = (std::uint64_t{inputs[c]} * channel.maximum + 127) / 255;
            pixel = (pixel & ~channel.mask)
                    | (static_cast<std::uint32_t>(value << channel.shift) & channel.mask);
        }
        WritePacked(x, y, pixel);
        return 1;
    }
    if (imageDepth < 24)
        return 0;
    std::uint8_t* p = Row(y) + std::int64_t{x} * imageDepth / 8;
    p[0] = blue;
    p[1] = green;
    p[2] = red;
    return 1;
}

void CImageImpl::InstallPalette(std::unique_ptr<CPalette> palette)
{
    imagePalette = std::move(palette);
    // Adds the values 1 and 2 to the colour type and keeps its other bits.
    imageColorType |= 3;
    SetColorIndexTable(imageInfo);
}

void CImageImpl::AttachPalette(std::unique_ptr<CPalette> palette)
{
    if (palette)
        InstallPalette(std::move(palette));
}

void CImageImpl::SetPaletteRGB(int count, const std::uint8_t* red, const std::uint8_t* green,
                               const std::uint8_t* blue)
{
    // Counts above the maximum are clipped, not refused.
    if (count > kMaxPaletteEntries)
        count = kMaxPaletteEntries;
    auto palette = std::make_unique<CPalette>();
    if (!CreatePaletteFromArrays(*palette, count, red, green, blue))
        return;
    InstallPalette(std::move(palette));
}

int CImageImpl::SetPaletteTriples(int count, const std::uint8_t* triples)
{
    // A store must already exist; a count of zero with null triples is accepted.
    if (imageInfo.empty() || count < 0 || count > kMaxPaletteEntries || (count > 0 && !triples))
        return 0;
    // An existing palette is reported but still replaced.
    if (imagePalette)
        ShowMessage("CImageImpl::imagePalette already exists!");
    std::vector<PaletteEntry> entries(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* t = triples + 3 * i;
        entries[static_cast<std::size_t>(i)] = PaletteEntry{t[0], t[1], t[2]};
    }
    InstallPalette(std::make_unique<CPalette>(std::move(entries)));
    return 1;
}

void CImageImpl::SetGrayPalette(int n)
{
    if (n <= 0 || n > kMaxPaletteEntries)
        return;
    std::uint8_t ramp[kMaxPaletteEntries];
    // The ramp climbs toward 255 without reaching it: n = 4 gives 0, 64, 128, 192.
    for (int i = 0; i < n; ++i)
        ramp[i] = static_cast<std::uint8_t>((i * 256) / n);
    SetPaletteRGB(n, ramp, nullptr, nullptr);
}

ReadResult CImageImpl::ResultOfRead(int readAnswer) const
{
    // No store or an empty size fails whatever the reader answered; otherwise an answer other than
    // 1, or pixels flagged missing, give a partial picture.
    if (imageInfo.empty() || imageWidth <= 0 || imageHeight <= 0)
        return ReadResult::kFailed;
    return readAnswer == 1 && !pixelsMissing ? ReadResult::kRead : ReadResult::kPartial;
}

void CImageImpl::Empty()
{
    pixelsMissing = false;
    std::vector<std::uint8_t>().swap(imageInfo);
    imageBits = nullptr;
    imagePalette.reset();
    imageWidth = 0;
    imageHeight = 0;
    imageDepth = 0;
    imageColorType = 0;
    imageLineBytes = 0;
    transparentIndex = -1;
    UpdateChannelMasks();
}

int CImageImpl::AdoptStore(std::vector<std::uint8_t> store)
{
    // Emptied first, so any refusal below leaves an empty image rather than the old one.
    Empty();
    if (store.size() < static_cast<std::size_t>(kDibHeaderBytes))
        return 0;
    const BitmapInfoHeader header = ReadInfoHeader(store.data());
    if (header.biSize < static_cast<std::uint32_t>(kDibHeaderBytes) || !IsStoreDepth(header.biBitCount)
        || header.biWidth < 0 || header.biHeight < 0)
        return 0;
    const std::int64_t lineBytes = DibLineBytes(header.biBitCount, header.biWidth);
    // ExceedsPixelLimit bounds the rows before they are multiplied out in the size check.
    if (lineBytes < 0 || ExceedsPixelLimit(header.biWidth, header.biHeight))
        return 0;
    const std::int64_t offset = DibBitsOffset(store.data());
    // Both terms are far below 2^62: biSize and biClrUsed are 32-bit, the rows are capped.
    if (offset + lineBytes * header.biHeight > static_cast<std::int64_t>(store.size()))
        return 0;

    imageInfo = std::move(store);
    imageBits = imageInfo.data() + offset;
    imageWidth = header.biWidth;
    imageHeight = header.biHeight;
    imageDepth = header.biBitCount;
    imageLineBytes = static_cast<std::int32_t>(lineBytes);
    UpdateChannelMasks();
    return 1;
}

void CImageImpl::UpdateChannelMasks()
{
    useMasks = false;
    channels = {};
    if (!imageBits || (imageDepth != 16 && imageDepth != 32))
        return;
    const BitmapInfoHeader header = ReadInfoHeader(imageInfo.data());
    // Default 5-5-5 masks, used for 16-bit stores without bit fields.
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (header.biCompression == kDibBitFields) {
        // AdoptStore has checked that the masks lie before the rows.
        const std::uint8_t* stored = imageInfo.data() + header.biSize;
        for (int c = 0; c < 3; ++c)
            masks[c] = GetLittleEndian32(stored + 4 * c);
    } else if (imageDepth == 32) {
        // 32 bits without bit fields keep useMasks false, so GetRGB and SetRGB use plain
        // blue-green-red bytes.
        return;
    }
    if (imageDepth == 16) {
        // A 16-bit pixel holds only 16 bits, so any higher bits of a stored mask are dropped.
        for (std::uint32_t& mask : masks)
            mask &= 0xFFFF;
    }
    for (int c = 0; c < 3; ++c) {
        ChannelMask& channel = channels[static_cast<std::size_t>(c)];
        channel.mask = masks[c];
        channel.shift = masks[c] == 0 ? 0 : std::countr_zero(masks[c]);
        // Example: mask 0x03E0 gives shift 5 and maximum 31.
        channel.maximum = masks[c] >> channel.shift;
    }
    useMasks = true;
}
