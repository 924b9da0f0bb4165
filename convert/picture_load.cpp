#include "convert/picture_load.h"

#include <cstdlib>

#include "convert/extension.h"
#include "convert/picture_format.h"
#include "image/image_limits.h"
#include "image/image_object.h"
#include "image/exif_orientation.h"
#include "image/orientation.h"
#include "image/picture_info.h"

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
int ReadTypedHeader(CPictureSource& source, int type, PictureInfo& header)
{
    header = PictureInfo{};
    const PictureFormat* format = DecoderOfType(type);
    if (format == nullptr || format->readHeader(source, header) == 0) {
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

int ReadPictureInfo(CPictureSource& source, int type, PictureInfo& info)
{
    return ReadTypedHeader(source, ChooseReadType(source, TypeOrExtension(source, type)), info);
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
    type = ChooseReadType(source, TypeOrExtension(source, type));
    out.SetOrigin(type, source.Path());
    const PictureFormat* format = DecoderOfType(type);
    if (format == nullptr || !source.IsOpen())
        return Refused(out);
    // A header the decoder does not take is left to the decode, which then fails its own way.
    PictureInfo header;
    const bool known = ReadTypedHeader(source, type, header) != 0;
    if (known && std::int64_t{header.width} * std::abs(std::int64_t{header.height}) > limits.maxPixels)
        return Refused(out);
    // The decoder the content chose keeps its own reduced path, whatever the name says; one
    // that can only decode whole is first held to the budget of a reduced load.
    if (known && request.minWidth > 0 && request.minHeight > 0 && ReducedLoadAffords(source, type, header) == 0)
        return Refused(out);
    ReadResult result = format->decode(source, header, request, out);
    if (result == ReadResult::kFailed)
        ReleaseFreedMemory();
    // A partly read picture is turned too, since it is shown as it is. Rows handed to a sink
    // went as they are stored: what is left here is one row, and turning is the sink's
    // caller's to do.
    if (known && request.rowSink == nullptr && out.IsValid() && out.GetImplementation() != nullptr
        && ApplyOrientation(*out.GetImplementation(), header.orientation) == 0) {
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
