#include "convert/picture_load.h"

#include <algorithm>
#include <cstdlib>

#include "convert/extension.h"
#include "convert/picture_format.h"
#include "image/exif_orientation.h"
#include "image/image_limits.h"
#include "image/image_object.h"
#include "image/jpeg_scale.h"
#include "image/orientation.h"

namespace {

// The row of a type that has a decoder; null for any other.
const PictureFormat* DecoderOfType(int type)
{
    const PictureFormat* format = FormatOfType(type);
    return format != nullptr && format->decode != nullptr ? format : nullptr;
}

int TypeOrExtension(const CPictureSource& source, int type)
{
    return type == kFileTypeNone ? TypeFromExtension(FindExtension(source.Path())) : type;
}

// `header` from the decoder of `type`, with the sides as the picture will stand.
int ReadTypedHeader(CPictureSource& source, int type, const DecodeLimits& limits, PictureInfo& header)
{
    header = PictureInfo{};
    const PictureFormat* format = DecoderOfType(type);
    if (format == nullptr || format->readHeader(source, limits, header) == 0) {
        header = PictureInfo{};
        return 0;
    }
    const bool swapped = SwapsSides(header.orientation);
    header.displayWidth = swapped ? header.height : header.width;
    header.displayHeight = swapped ? header.width : header.height;
    return 1;
}

ReadResult Refused(CImageObject& out)
{
    out.Adopt(nullptr, ReadResult::kFailed);
    return ReadResult::kFailed;
}

}  // namespace

int TypeFromSignature(const std::uint8_t* bytes, std::size_t count, std::int64_t fileBytes)
{
    if (bytes == nullptr)
        return kFileTypeNone;
    const std::span<const std::uint8_t> first(bytes, count);
    // A database begins with its title, which may spell any magic number, even a file's
    // first few dozen bytes, so each match counts for as much as it holds.
    int best = kFileTypeNone;
    SniffMatch bestMatch = SniffMatch::kNone;
    for (const PictureFormat& format : kPictureFormats) {
        if (format.sniff == nullptr)
            continue;
        const SniffMatch match = format.sniff(first, fileBytes);
        if (match > bestMatch) {
            best = format.fileType;
            bestMatch = match;
        }
    }
    return best;
}

int ChooseReadType(const CPictureSource& source, int hint)
{
    if (DecoderOfType(hint) == nullptr || TypeFromExtension(std::string(ExtensionOfType(hint))) != hint
        || !source.IsOpen())
        return hint;
    const std::span<const std::uint8_t> head = source.Head();
    const int sniffed = TypeFromSignature(head.data(), head.size(), source.Size());
    return sniffed != kFileTypeNone ? sniffed : hint;
}

SourceHeader ReadSourceHeader(CPictureSource& source, int type, const DecodeLimits& limits)
{
    SourceHeader header;
    header.type = ChooseReadType(source, TypeOrExtension(source, type));
    header.read = ReadTypedHeader(source, header.type, limits, header.info) != 0;
    return header;
}

int ReadPictureInfo(CPictureSource& source, int type, PictureInfo& info)
{
    const SourceHeader header = ReadSourceHeader(source, type);
    info = header.info;
    return header.read ? 1 : 0;
}

int ReadPictureInfo(const std::string& path, int type, PictureInfo& info)
{
    CPictureSource source(path);
    return ReadPictureInfo(source, type, info);
}

int ReadPictureInfo(const std::string& path, PictureInfo& info)
{
    return ReadPictureInfo(path, kFileTypeNone, info);
}

LoadCost EstimateLoadCost(int type, const PictureInfo& info, int minWidth, int minHeight, bool streamed)
{
    // A BMP stored top-down gives a negative height; its pixels are as many.
    const std::int64_t width = std::max(0, info.width);
    const std::int64_t height = std::abs(std::int64_t{info.height});
    const std::int64_t pixels = width * height;
    const bool reduced = minWidth > 0 && minHeight > 0;
    // Rows go to a sink only from a picture that stands upright; one to be turned is held
    // whole and then copied turned.
    const std::int64_t copies = info.orientation != 1 ? 2 : 1;
    LoadCost cost{pixels, 0};
    switch (type) {
    case kFileTypePng:
    case kFileTypeGif:
    case kFileTypeBmp: {
        // The store keeps what the reader delivers: up to 8 bits as stored, deeper PNG
        // samples stripped and composited to 24 bits, a BMP's 16 and 32 bits as they are.
        const std::int64_t bits = info.depth <= 0 ? 24 : info.depth <= 8 ? info.depth
                                : type == kFileTypeBmp ? std::min(info.depth, 32) : 24;
        const std::int64_t rowBytes = (width * bits + 7) / 8;
        cost.storeBytes = streamed && !info.interlaced ? 2 * rowBytes : rowBytes * height * copies;
        break;
    }
    case kFileTypeJpeg: {
        // Colour at the original size goes through the two-pass quantiser, which holds the
        // whole picture at 3 bytes a pixel beside its palette indices.
        std::int64_t output = pixels * (info.depth > 8 ? 4 : 1);
        if (reduced) {
            const std::int64_t scale = JpegScaleDenominator(info.width, info.height, minWidth, minHeight);
            output = (width + scale - 1) / scale * ((height + scale - 1) / scale) * 3;
        }
        cost.storeBytes = info.bufferedBytes + output * copies;
        break;
    }
    case kFileTypeWebp: {
        // The frame's 4 bytes a pixel, then the picture's 3; a lossy frame asked for less is
        // decoded at twice the box's side, but every macroblock of it is still decoded.
        std::int64_t decoded = pixels;
        if (reduced && !info.lossless)
            decoded = std::min(pixels, std::int64_t{2} * minWidth * std::int64_t{2} * minHeight);
        cost.storeBytes = decoded * 7 * copies;
        break;
    }
    case kFileTypeHeif:
        // The codec's planes (about 1.5 bytes a pixel for 4:2:0, 3 for 4:4:4), the library's
        // interleaved RGBA and the picture's 3 bytes, all held at once.
        cost.storeBytes = pixels * 10;
        break;
    default:
        cost.storeBytes = pixels * copies;
        break;
    }
    return cost;
}

int LoadAffords(int type, const PictureInfo& info, int minWidth, int minHeight, bool streamed,
                const DecodeLimits& limits)
{
    if (type == kFileTypePdb)
        return 1;
    const LoadCost cost = EstimateLoadCost(type, info, minWidth, minHeight, streamed);
    if (cost.pixels > std::min(limits.maxPixels, limits.maxDecodedPixels) || cost.storeBytes > limits.maxStoreBytes)
        return 0;
    // What the picture data earn; a count the header could not tell earns nothing beyond
    // the base.
    const std::int64_t data = std::max<std::int64_t>(info.dataBytes, 0);
    if (minWidth > 0 && minHeight > 0)
        return WholeDecodeAffordable(cost.pixels, data)
                       && cost.storeBytes <= kReducedLoadBaseStoreBytes + kReducedLoadStorePerDataByte * data
                   ? 1
                   : 0;
    return cost.pixels <= kFullLoadBasePixels + kFullLoadPixelsPerDataByte * data ? 1 : 0;
}

int ReducedLoadAffords(const CPictureSource&, int type, const PictureInfo& info)
{
    return LoadAffords(type, info, 1, 1, info.orientation == 1);
}

ReadResult LoadPicture(CPictureSource& source, int type, const LoadRequest& request, CImageObject& out,
                       const DecodeLimits& limits)
{
    return LoadPicture(source, ReadSourceHeader(source, type, limits), request, out, limits);
}

ReadResult LoadPicture(CPictureSource& source, const SourceHeader& header, const LoadRequest& request,
                       CImageObject& out, const DecodeLimits& limits)
{
    out.SetOrigin(header.type, source.Path());
    const PictureFormat* format = DecoderOfType(header.type);
    if (format == nullptr || !source.IsOpen())
        return Refused(out);
    // A header the decoder does not take is left to the decode, which then fails its own way.
    const PictureInfo& info = header.info;
    if (header.read && limits.ExceedPixels(info.width, std::abs(std::int64_t{info.height})))
        return Refused(out);
    // The decoder the content chose keeps its own reduced path, whatever the name says, and
    // is first held to the budget of what that path costs.
    if (header.read
        && LoadAffords(header.type, info, request.minWidth, request.minHeight, request.rowSink != nullptr, limits) == 0)
        return Refused(out);
    ReadResult result = format->decode(source, info, request, limits, out);
    if (result == ReadResult::kFailed)
        ReleaseFreedMemory();
    // A partly read picture is turned too, since it is shown as it is. Rows handed to a sink
    // went as they are stored: what is left here is one row, and turning is the sink's
    // caller's to do.
    if (header.read && request.rowSink == nullptr && out.IsValid()
        && ApplyOrientation(*out.GetImplementation(), info.orientation) == 0) {
        result = ReadResult::kFailed;
        out.Adopt(nullptr, result);
    }
    return result;
}

ReadResult LoadPicture(const std::string& path, int type, CImageObject& out)
{
    CPictureSource source(path);
    return LoadPicture(source, type, LoadRequest{}, out);
}
