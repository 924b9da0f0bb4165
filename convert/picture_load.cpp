#include "convert/picture_load.h"

#include <cstdlib>

#include "convert/extension.h"
#include "convert/picture_format.h"
#include "image/exif_orientation.h"
#include "image/image_limits.h"
#include "image/image_object.h"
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

int ReducedLoadAffords(const CPictureSource& source, int type, const PictureInfo& info)
{
    if (type != kFileTypePng && type != kFileTypeGif && type != kFileTypeBmp)
        return 1;
    // A BMP stored top-down gives a negative height; its pixels are as many.
    const std::int64_t pixels = std::int64_t{info.width} * std::abs(std::int64_t{info.height});
    return WholeDecodeAffordable(pixels, source.Size()) ? 1 : 0;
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
    // The decoder the content chose keeps its own reduced path, whatever the name says; one
    // that can only decode whole is first held to the budget of a reduced load.
    if (header.read && request.minWidth > 0 && request.minHeight > 0
        && ReducedLoadAffords(source, header.type, info) == 0)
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
