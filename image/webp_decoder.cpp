#include "image/webp_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

#include "image/alpha_background.h"
#include "image/file_reader.h"
#include "image/image_limits.h"
#include "image/image_object.h"
#include "image/picture_info.h"
#include "image/picture_source.h"

namespace {

constexpr int kRiffHeadBytes = 12;
constexpr int kChunkHeadBytes = 8;
// The header needs no more of a frame chunk than its bitstream's own header (10 bytes for a
// lossy frame, 5 for a lossless one, an animation frame's 16 before its own chunks).
constexpr std::int64_t kFrameHeadBytes = 64;
// VP8X flags of chunks that are not gathered: a colour profile, Exif and XMP.
constexpr std::uint8_t kUngatheredFlags = 0x20 | 0x08 | 0x04;

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
using DemuxPtr = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

// Releases the frame iterator on every path out of the reader.
class FrameIterator {
public:
    FrameIterator() = default;
    ~FrameIterator() { WebPDemuxReleaseIterator(&iter); }
    FrameIterator(const FrameIterator&) = delete;
    FrameIterator& operator=(const FrameIterator&) = delete;

    WebPIterator iter{};
};

// Where the decoded frame goes: the whole picture for a still, or the part of the canvas
// that an animation's first frame covers, at the scale of the picture.
struct FrameRect {
    int x = 0;
    int y = 0;  // from the top, as the file counts
    int width = 0;
    int height = 0;
};

// The picture's size for a box, the same rule as the fit: the largest scale that keeps
// both sides within the box, never above 1, each side at least 1.
void ScaledSize(int width, int height, int boxWidth, int boxHeight, int& outWidth, int& outHeight)
{
    outWidth = width;
    outHeight = height;
    if (boxWidth <= 0 || boxHeight <= 0)
        return;
    const double scale = std::min({double(boxWidth) / width, double(boxHeight) / height, 1.0});
    outWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
    outHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
}

// The frame's place on a canvas scaled from canvasWidth to outWidth (and likewise down):
// edges are scaled and rounded, so frames that tile the canvas still tile it.
FrameRect ScaleFrame(const WebPIterator& iter, int canvasWidth, int canvasHeight, int outWidth, int outHeight)
{
    const auto scaleX = [&](std::int64_t x) { return static_cast<int>((x * outWidth + canvasWidth / 2) / canvasWidth); };
    const auto scaleY = [&](std::int64_t y) { return static_cast<int>((y * outHeight + canvasHeight / 2) / canvasHeight); };
    FrameRect rect;
    rect.x = scaleX(iter.x_offset);
    rect.y = scaleY(iter.y_offset);
    rect.width = std::max(1, scaleX(iter.x_offset + iter.width) - rect.x);
    rect.height = std::max(1, scaleY(iter.y_offset + iter.height) - rect.y);
    rect.x = std::min(rect.x, outWidth - rect.width);
    rect.y = std::min(rect.y, outHeight - rect.height);
    return rect;
}

// Every macroblock of a lossy key frame codes its luma and chroma modes in the first
// partition with fixed probabilities, at least 0.82 + 0.85 bits; a frame whose first
// partition is too short for one bit per macroblock claims a size its data cannot fill.
// Refusing it here saves allocating a picture of up to 16383 x 16383 that the decoder
// would give up on in its first row. Lossless frames have no such bound: a flat picture
// of any size takes a few bytes.
bool FirstPartitionCanHoldFrame(const WebPData& fragment)
{
    std::size_t at = 0;
    while (at + 8 <= fragment.size) {
        const std::uint8_t* chunk = fragment.bytes + at;
        const std::size_t size = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | std::size_t{chunk[7]} << 24;
        if (std::equal(chunk, chunk + 4, "VP8 ")) {
            if (size < 10 || fragment.size - at - 8 < 10)
                return false;
            const std::uint8_t* frame = chunk + 8;
            const std::int64_t firstPartitionBytes = (frame[0] | frame[1] << 8 | frame[2] << 16) >> 5;
            const std::int64_t width = (frame[6] | frame[7] << 8) & 0x3FFF;
            const std::int64_t height = (frame[8] | frame[9] << 8) & 0x3FFF;
            const std::int64_t macroblocks = ((width + 15) / 16) * ((height + 15) / 16);
            // A few bytes of slack for the arithmetic coder's flush.
            return 8 * (firstPartitionBytes + 8) >= macroblocks;
        }
        if (size > fragment.size - at - 8)
            return true;
        at += 8 + size + (size & 1);
    }
    return true;
}

bool FitsLimits(int width, int height, const DecodeLimits& limits)
{
    return width > 0 && height > 0 && !limits.ExceedPixels(width, height);
}

std::uint32_t GetRiffNumber(const std::uint8_t* bytes)
{
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
}

void PutRiffNumber(std::uint8_t* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The chunks a decode needs, walked with the source and gathered into a RIFF file of their
// own: the extended header, the animation header, the first frame (a still's ALPH and VP8 or
// VP8L, or an animation's first ANMF) and nothing after it. Other chunks (a colour profile,
// Exif, XMP, unknown ones of any size) are passed over by their lengths, unread. At most
// `frameBytes` of each frame chunk are read (-1: all of it, from a file that holds all
// its container claims); the sizes written are the file's, so libwebp tells a frame read in
// part from a damaged one. `dataBytes` counts the
// frame chunks' bytes. 0 when the file is no RIFF WebP, or what it gathers exceeds
// `maxBytes`.
int GatherWebpChunks(CFileReader& file, std::int64_t maxBytes, std::int64_t frameBytes, std::vector<std::uint8_t>& out,
                     std::int64_t& dataBytes)
{
    out.assign(kRiffHeadBytes, 0);
    dataBytes = 0;
    if (file.Read(out.data(), kRiffHeadBytes) < kRiffHeadBytes || !std::equal(out.begin(), out.begin() + 4, "RIFF")
        || !std::equal(out.begin() + 8, out.begin() + 12, "WEBP"))
        return 0;
    // A whole read takes only a complete file, as libwebp's demuxer does: one whose
    // container claims more than the file holds was cut short.
    const std::int64_t fileBytes = file.Size();
    if (frameBytes < 0 && fileBytes >= 0 && std::int64_t{GetRiffNumber(out.data() + 4)} > fileBytes - kChunkHeadBytes)
        return 0;
    std::int64_t riffBytes = 4;
    for (bool frameDone = false; !frameDone;) {
        std::uint8_t head[kChunkHeadBytes];
        if (file.Read(head, kChunkHeadBytes) < kChunkHeadBytes)
            break;
        const std::int64_t size = GetRiffNumber(head + 4);
        const std::int64_t padded = size + (size & 1);
        const bool frame = std::equal(head, head + 4, "VP8 ") || std::equal(head, head + 4, "VP8L")
                           || std::equal(head, head + 4, "ANMF");
        const bool kept = frame || std::equal(head, head + 4, "ALPH") || std::equal(head, head + 4, "VP8X")
                          || std::equal(head, head + 4, "ANIM");
        if (!kept) {
            if (file.Seek(file.Tell() + padded) == 0)
                return 0;
            continue;
        }
        const std::int64_t wanted = frameBytes >= 0 && (frame || std::equal(head, head + 4, "ALPH"))
                                        ? std::min(padded, frameBytes)
                                        : padded;
        if (static_cast<std::int64_t>(out.size()) + kChunkHeadBytes + wanted > maxBytes)
            return 0;
        const std::size_t at = out.size();
        out.insert(out.end(), head, head + kChunkHeadBytes);
        out.resize(at + kChunkHeadBytes + static_cast<std::size_t>(wanted));
        const int got = file.Read(out.data() + at + kChunkHeadBytes, static_cast<int>(wanted));
        out.resize(at + kChunkHeadBytes + static_cast<std::size_t>(std::max(got, 0)));
        if (std::equal(head, head + 4, "VP8X") && got >= 1)
            out[at + kChunkHeadBytes] &= static_cast<std::uint8_t>(~kUngatheredFlags);
        riffBytes += kChunkHeadBytes + padded;
        if (frame || std::equal(head, head + 4, "ALPH"))
            dataBytes += size;
        frameDone = frame;
        if (got < wanted)
            break;
    }
    PutRiffNumber(out.data() + 4, static_cast<std::uint32_t>(std::min<std::int64_t>(riffBytes, 0xFFFFFFFF)));
    return 1;
}

// Whether a scaled read may decode the frame: a lossy frame is scaled while it is decoded;
// libwebp decodes a lossless one whole, 4 bytes a pixel, however small the size asked for
// (a flat frame of 16383 x 16383 takes 34 bytes), so it is held to the budget of a whole
// decode (WholeDecodeAffordable).
bool ScaledReadAffords(const WebPBitstreamFeatures& features, std::size_t dataBytes)
{
    return features.format != 2
           || WholeDecodeAffordable(std::int64_t{features.width} * features.height,
                                    static_cast<std::int64_t>(dataBytes));
}

void InitDecoding(WebPDecoderConfig& config, const FrameRect& rect, const WebPIterator& iter)
{
    WebPInitDecoderConfig(&config);
    if (rect.width != iter.width || rect.height != iter.height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = rect.width;
        config.options.scaled_height = rect.height;
        // The in-loop filter smooths block edges a few pixels wide; once the frame is
        // shrunk to half or less, the scaler averages them away anyway, and skipping the
        // filter is a good part of the decoding time.
        if (2 * rect.width <= iter.width && 2 * rect.height <= iter.height)
            config.options.bypass_filtering = 1;
    }
    // The picture stores its rows bottom-up.
    config.options.flip = 1;
    config.options.use_threads = 1;
    config.output.is_external_memory = 1;
}

// A frame without alpha that covers the whole picture is decoded straight into its rows.
bool DecodeOpaque(const WebPIterator& iter, CImageImpl& image)
{
    const FrameRect whole{0, 0, image.GetWidth(), image.GetHeight()};
    WebPDecoderConfig config;
    InitDecoding(config, whole, iter);
    config.output.colorspace = MODE_BGR;
    config.output.u.RGBA.rgba = image.GetBits();
    config.output.u.RGBA.stride = image.GetLineBytes();
    config.output.u.RGBA.size = static_cast<std::size_t>(image.GetLineBytes()) * image.GetHeight();
    return WebPDecode(iter.fragment.bytes, iter.fragment.size, &config) == VP8_STATUS_OK;
}

void FillBackground(CImageImpl& image)
{
    for (int y = 0; y < image.GetHeight(); ++y) {
        std::uint8_t* pixel = image.GetBits() + static_cast<std::ptrdiff_t>(y) * image.GetLineBytes();
        for (int x = 0; x < image.GetWidth(); ++x, pixel += 3) {
            pixel[0] = kBackgroundBlue;
            pixel[1] = kBackgroundGreen;
            pixel[2] = kBackgroundRed;
        }
    }
}

// Any other frame is decoded with its alpha into a buffer of its own and composited over
// the background; the canvas outside the frame is transparent, so it shows the background.
bool DecodeOverBackground(const WebPIterator& iter, const FrameRect& rect, const DecodeLimits& limits,
                          CImageImpl& image)
{
    const std::int64_t bufferBytes = std::int64_t{4} * rect.width * rect.height;
    if (bufferBytes > limits.maxStoreBytes)
        return false;
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(bufferBytes));
    WebPDecoderConfig config;
    InitDecoding(config, rect, iter);
    config.output.colorspace = MODE_BGRA;
    config.output.u.RGBA.rgba = bgra.data();
    config.output.u.RGBA.stride = 4 * rect.width;
    config.output.u.RGBA.size = bgra.size();
    if (WebPDecode(iter.fragment.bytes, iter.fragment.size, &config) != VP8_STATUS_OK)
        return false;

    if (rect.width != image.GetWidth() || rect.height != image.GetHeight())
        FillBackground(image);
    // Buffer row 0 is the frame's bottom row, which lands on picture row
    // height - (y + frame height) counted from the bottom.
    const int bottom = image.GetHeight() - rect.y - rect.height;
    for (int row = 0; row < rect.height; ++row) {
        const std::uint8_t* from = bgra.data() + static_cast<std::size_t>(row) * 4 * rect.width;
        std::uint8_t* to = image.GetBits() + static_cast<std::ptrdiff_t>(bottom + row) * image.GetLineBytes() + 3 * rect.x;
        for (int x = 0; x < rect.width; ++x, from += 4, to += 3) {
            to[0] = CompositeOver(from[0], from[3], kBackgroundBlue);
            to[1] = CompositeOver(from[1], from[3], kBackgroundGreen);
            to[2] = CompositeOver(from[2], from[3], kBackgroundRed);
        }
    }
    return true;
}

// Twice this is still an int, and above it a box cannot make a WebP picture (at most
// 16383 pixels a side) smaller anyway.
constexpr int kMaxWebpBoxSide = 16383;

// libwebp shrinks while it decodes by plain averaging of the stored values; decoding to
// twice the requested size and leaving the last halving to the caller's resampler keeps
// most of the filtering in linear light, at little cost. 0 (no request) stays 0.
int WebpDecodeSide(int minSide)
{
    return minSide > 0 && minSide <= kMaxWebpBoxSide ? 2 * minSide : 0;
}

}  // namespace

void CWebpImage::SetDecodeBox(int maxWidth, int maxHeight)
{
    boxWidth = std::max(0, maxWidth);
    boxHeight = std::max(0, maxHeight);
}

int CWebpImage::Read(CPictureSource& source)
{
    BeginRead();
    std::vector<std::uint8_t> bytes;
    std::int64_t dataBytes = 0;
    CFileReader file(source);
    if (file.IsOpen() == 0 || !GatherWebpChunks(file, limits.maxStoreBytes, -1, bytes, dataBytes))
        return 0;
    // The demuxer takes only a complete file: one cut short is refused here, before any
    // pixel is allocated.
    const WebPData data{bytes.data(), bytes.size()};
    const DemuxPtr demux(WebPDemux(&data));
    if (!demux)
        return 0;
    const int canvasWidth = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
    const int canvasHeight = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
    FrameIterator frame;
    PictureInfo reread;
    reread.width = canvasWidth;
    reread.height = canvasHeight;
    if (!FitsLimits(canvasWidth, canvasHeight, limits) || !CheckedHeaderAgrees(reread)
        || !WebPDemuxGetFrame(demux.get(), 1, &frame.iter) || !frame.iter.complete)
        return 0;
    // The frame's own header must agree with what the container says about it.
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(frame.iter.fragment.bytes, frame.iter.fragment.size, &features) != VP8_STATUS_OK
        || features.width != frame.iter.width || features.height != frame.iter.height
        || !FirstPartitionCanHoldFrame(frame.iter.fragment))
        return 0;
    if ((boxWidth > 0 || boxHeight > 0) && !ScaledReadAffords(features, static_cast<std::size_t>(dataBytes)))
        return 0;

    int width = 0, height = 0;
    ScaledSize(canvasWidth, canvasHeight, boxWidth, boxHeight, width, height);
    const FrameRect rect = ScaleFrame(frame.iter, canvasWidth, canvasHeight, width, height);
    const bool coversCanvas = rect.width == width && rect.height == height;
    const bool alpha = (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ALPHA_FLAG) != 0
                       || features.has_alpha || !coversCanvas;
    Create(width, height, 24, alpha ? 6 : 2);
    if (!HasStore())
        return 0;
    const bool decoded = (coversCanvas && !features.has_alpha) ? DecodeOpaque(frame.iter, *this)
                                                                : DecodeOverBackground(frame.iter, rect, limits, *this);
    if (!decoded) {
        Empty();
        return 0;
    }
    return 1;
}

int ReadWebpHeader(CPictureSource& source, const DecodeLimits& limits, PictureInfo& header)
{
    // The sizes are in the extended header or the frame's own first bytes, which is all
    // that is read of the frame.
    std::vector<std::uint8_t> bytes;
    CFileReader file(source);
    if (file.IsOpen() == 0 || !GatherWebpChunks(file, limits.maxStoreBytes, kFrameHeadBytes, bytes, header.dataBytes))
        return 0;
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK || !FitsLimits(features.width, features.height, limits))
        return 0;
    header.width = features.width;
    header.height = features.height;
    header.lossless = features.format == 2;
    return 1;
}

ReadResult DecodeWebp(CPictureSource& source, const PictureInfo& header, const LoadRequest& request, const DecodeLimits& limits,
                        CImageObject& out)
{
    auto picture = std::make_unique<CWebpImage>();
    picture->SetDecodeBox(WebpDecodeSide(request.minWidth), WebpDecodeSide(request.minHeight));
    return ReadInto(std::move(picture), source, header, request, limits, out);
}
