#include "image/heif_decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "image/alpha_background.h"
#include "image/byte_order.h"
#include "image/file_reader.h"
#include "image/heif_boxes.h"
#include "image/heif_library.h"
#include "image/image_limits.h"
#include "image/image_object.h"
#include "image/picture_info.h"
#include "image/picture_reader.h"
#include "image/picture_source.h"

namespace {

// Neither side of a picture can be longer than the picture may be large; libheif refuses
// larger images from their boxes, before decoding.
constexpr std::int64_t kMaxHeifSide = std::int64_t{1} << 16;
// Bytes per pixel of the interleaved RGBA image libheif delivers, beside its own planes.
constexpr std::int64_t kDecodedBytesPerPixel = 4;
// libheif allocates a grid or an overlay whole before it decodes a single tile, so a few
// hundred bytes can claim gigabytes that the tiles then fail to fill. A derived image may
// make 4 megapixels, and 4096 pixels more for each byte of the file: a phone's 12-megapixel
// grid needs a file of 2 KB, a 48-megapixel one 11 KB, where real ones hold megabytes.
constexpr std::int64_t kDerivedBasePixels = std::int64_t{1} << 22;
constexpr std::int64_t kDerivedPixelsPerFileByte = 4096;

// Each libheif object gets its owner the moment it exists.
class HeifContext {
public:
    explicit HeifContext(const HeifFunctions& f) : f(f), context(f.contextAlloc()) {}
    ~HeifContext()
    {
        if (handle)
            f.handleRelease(handle);
        if (decoded)
            f.imageRelease(decoded);
        if (options)
            f.decodingOptionsFree(options);
        if (context)
            f.contextFree(context);
    }
    HeifContext(const HeifContext&) = delete;
    HeifContext& operator=(const HeifContext&) = delete;

    const HeifFunctions& f;
    heif_context* context = nullptr;
    heif_image_handle* handle = nullptr;
    heif_decoding_options* options = nullptr;
    heif_image* decoded = nullptr;
};

// Whether width x height pixels stay within `pixels`; divided first, so sides of up to
// 2^63 - 1 (a grid's 32-bit fields, or worse) never overflow.
bool AtMost(std::int64_t width, std::int64_t height, std::int64_t pixels)
{
    return width > 0 && height > 0 && width <= pixels / height;
}

bool FitsLimits(std::int64_t width, std::int64_t height, const DecodeLimits& limits)
{
    return AtMost(width, height, std::min(limits.maxPixels, limits.maxStoreBytes / kDecodedBytesPerPixel));
}

// The file as libheif reads it: through the source's descriptor, a box or an item's data at
// a time, never whole. It must outlive the context that reads it, which reads the coded
// data only when an image is decoded.
struct HeifStream {
    std::FILE* file = nullptr;
    std::int64_t size = 0;
};

std::int64_t StreamPosition(void* userdata)
{
    return ::ftello(static_cast<HeifStream*>(userdata)->file);
}

int StreamRead(void* data, std::size_t size, void* userdata)
{
    return std::fread(data, 1, size, static_cast<HeifStream*>(userdata)->file) == size ? 0 : 1;
}

int StreamSeek(std::int64_t position, void* userdata)
{
    return ::fseeko(static_cast<HeifStream*>(userdata)->file, static_cast<off_t>(position), SEEK_SET) == 0 ? 0 : 1;
}

heif_reader_grow_status StreamWaitForSize(std::int64_t target, void* userdata)
{
    return target <= static_cast<HeifStream*>(userdata)->size ? heif_reader_grow_status_size_reached
                                                              : heif_reader_grow_status_size_beyond_eof;
}

const heif_reader kStreamReader = {1, StreamPosition, StreamRead, StreamSeek, StreamWaitForSize};

// The top-level boxes that describe the file's items ('ftyp' and 'meta'), gathered whole
// from the reader's position; every other box (the coded data's 'mdat', 'free', unknown
// ones of any size) is passed over by its length, unread. `dataBytes` counts the bytes of
// 'mdat' payloads that the file holds. 0 when a box's size cannot be, or the gathered boxes
// would exceed `maxBytes`.
int GatherHeifBoxes(CFileReader& file, std::int64_t maxBytes, std::vector<std::uint8_t>& out, std::int64_t& dataBytes)
{
    out.clear();
    dataBytes = 0;
    const std::int64_t fileBytes = file.Size();
    for (;;) {
        const std::int64_t start = file.Tell();
        std::uint8_t head[16];
        int headBytes = file.Read(head, 8);
        if (headBytes < 8)
            return 1;
        std::int64_t size = GetBigEndian32(head);
        if (size == 1) {
            if (file.Read(head + 8, 8) < 8)
                return 1;
            const std::uint64_t large = std::uint64_t{GetBigEndian32(head + 8)} << 32 | GetBigEndian32(head + 12);
            if (large > static_cast<std::uint64_t>(INT64_MAX))
                return 0;
            size = static_cast<std::int64_t>(large);
            headBytes = 16;
        } else if (size == 0) {
            size = fileBytes - start;
        }
        if (size < headBytes)
            return 0;
        const bool kept = std::equal(head + 4, head + 8, "ftyp") || std::equal(head + 4, head + 8, "meta");
        if (!kept) {
            if (std::equal(head + 4, head + 8, "mdat"))
                dataBytes += std::max<std::int64_t>(0, std::min(size, fileBytes - start) - headBytes);
            if (file.Seek(start + size) == 0)
                return 0;
            continue;
        }
        if (static_cast<std::int64_t>(out.size()) + size > maxBytes || size > INT32_MAX)
            return 0;
        const std::size_t at = out.size();
        out.insert(out.end(), head, head + headBytes);
        out.resize(at + static_cast<std::size_t>(size));
        const int body = static_cast<int>(size - headBytes);
        const int got = file.Read(out.data() + at + headBytes, body);
        if (got < body) {
            out.resize(at + headBytes + static_cast<std::size_t>(std::max(got, 0)));
            return 1;
        }
    }
}

// A grid or an overlay is made at the size its own data gives, which libheif only holds
// side by side against its limit: each must fit the picture limits, as the picture must,
// and the budget the file's coded data earn it.
bool DerivedImagesFitLimits(const std::vector<std::uint8_t>& boxes, const HeifStream& stream, std::int64_t dataBytes,
                            const DecodeLimits& limits)
{
    std::vector<HeifDerivedSize> sizes;
    const std::int64_t budget = kDerivedBasePixels + kDerivedPixelsPerFileByte * dataBytes;
    const HeifFileRead readFile = [&stream](std::uint64_t offset, std::uint8_t* dest, std::size_t count) {
        if (offset > static_cast<std::uint64_t>(INT64_MAX)
            || ::fseeko(stream.file, static_cast<off_t>(offset), SEEK_SET) != 0)
            return std::size_t{0};
        return std::fread(dest, 1, count, stream.file);
    };
    const auto fileBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(stream.size, 0));
    return ReadHeifDerivedSizes(boxes.data(), boxes.size(), fileBytes, readFile, sizes)
           && std::all_of(sizes.begin(), sizes.end(), [budget, &limits](const HeifDerivedSize& size) {
                  return FitsLimits(size.width, size.height, limits) && AtMost(size.width, size.height, budget);
              });
}

// Reads the file's boxes and finds the primary image, reading `source` through `stream`.
// Nothing is decoded yet. `dataBytes`, when not null, gets the bytes of coded data.
bool OpenPrimary(HeifContext& heif, CPictureSource& source, HeifStream& stream, const DecodeLimits& limits,
                 std::int64_t* dataBytes = nullptr)
{
    const HeifFunctions& f = heif.f;
    if (!heif.context)
        return false;
    std::vector<std::uint8_t> boxes;
    std::int64_t coded = 0;
    {
        CFileReader file(source);
        if (file.IsOpen() == 0 || !GatherHeifBoxes(file, limits.maxStoreBytes, boxes, coded))
            return false;
    }
    stream.file = source.Rewound();
    stream.size = source.Size();
    if (stream.file == nullptr || !DerivedImagesFitLimits(boxes, stream, coded, limits))
        return false;
    if (dataBytes != nullptr)
        *dataBytes = coded;
    f.setMaximumImageSizeLimit(heif.context, static_cast<int>(kMaxHeifSide));
    // libheif reads from where the stream stands.
    if (::fseeko(stream.file, 0, SEEK_SET) != 0
        || f.readFromReader(heif.context, &kStreamReader, &stream, nullptr).code != heif_error_Ok)
        return false;
    return f.getPrimaryImageHandle(heif.context, &heif.handle).code == heif_error_Ok && heif.handle;
}

// Decodes the primary image to interleaved 8-bit RGB or RGBA, with the file's rotation,
// mirroring and cropping applied; deeper samples are reduced to 8 bits.
bool Decode(HeifContext& heif, bool alpha)
{
    const HeifFunctions& f = heif.f;
    heif.options = f.decodingOptionsAlloc();
    if (!heif.options)
        return false;
    heif.options->ignore_transformations = 0;
    if (heif.options->version >= 2)
        heif.options->convert_hdr_to_8bit = 1;
    // Otherwise the codec makes up what it cannot decode and the read succeeds.
    if (heif.options->version >= 3)
        heif.options->strict_decoding = 1;
    const heif_chroma chroma = alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
    return f.decodeImage(heif.handle, &heif.decoded, heif_colorspace_RGB, chroma, heif.options).code
               == heif_error_Ok
           && heif.decoded;
}

// Copies the decoded rows into the picture, top row last, colours in the picture's
// blue-green-red order, alpha composited over the background.
void CopyRows(const std::uint8_t* plane, int stride, bool alpha, bool premultiplied, CImageImpl& image)
{
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const std::uint8_t background[3] = {kBackgroundRed, kBackgroundGreen, kBackgroundBlue};
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* from = plane + static_cast<std::ptrdiff_t>(row) * stride;
        std::uint8_t* to = image.GetBits() + static_cast<std::ptrdiff_t>(height - 1 - row) * image.GetLineBytes();
        for (int x = 0; x < width; ++x, to += 3) {
            for (int c = 0; c < 3; ++c) {
                std::uint8_t value = from[c];
                if (alpha && premultiplied) {
                    const int over = from[c] + (background[c] * (255 - from[3]) + 127) / 255;
                    value = static_cast<std::uint8_t>(over > 255 ? 255 : over);
                } else if (alpha) {
                    value = CompositeOver(from[c], from[3], background[c]);
                }
                to[2 - c] = value;
            }
            from += alpha ? 4 : 3;
        }
    }
}

}  // namespace

CHeifImage::CHeifImage(const CHeifLibrary* library) : library(library) {}

int CHeifImage::Read(CPictureSource& source)
{
    BeginRead();
    const HeifFunctions* f = (library ? *library : HeifLibrary()).Functions();
    if (!f)
        return 0;
    HeifStream stream;
    HeifContext heif(*f);
    if (!OpenPrimary(heif, source, stream, limits))
        return 0;
    // The size as shown, rotation included, from the boxes: a picture over the limits, or
    // other than the one whose header the load checked, is refused before the codec
    // allocates anything for it.
    const int width = f->handleGetWidth(heif.handle);
    const int height = f->handleGetHeight(heif.handle);
    PictureInfo reread;
    reread.width = width;
    reread.height = height;
    if (!FitsLimits(width, height, limits) || !CheckedHeaderAgrees(reread))
        return 0;
    const bool alpha = f->handleHasAlpha(heif.handle) != 0;
    if (!Decode(heif, alpha))
        return 0;
    // The rows are copied as the decoded image has them, so it must be what was asked for.
    int stride = 0;
    const std::uint8_t* plane = f->imageGetPlaneReadonly(heif.decoded, heif_channel_interleaved, &stride);
    if (!plane || f->imageGetWidth(heif.decoded, heif_channel_interleaved) != width
        || f->imageGetHeight(heif.decoded, heif_channel_interleaved) != height
        || f->imageGetBitsPerPixelRange(heif.decoded, heif_channel_interleaved) != 8
        || stride < (alpha ? 4 : 3) * width)
        return 0;
    Create(width, height, 24, alpha ? 6 : 2);
    if (!HasStore())
        return 0;
    CopyRows(plane, stride, alpha, f->handleIsPremultipliedAlpha(heif.handle) != 0, *this);
    return 1;
}

bool HeifLibraryLoads()
{
    return HeifLibrary().Functions() != nullptr;
}

int ReadHeifHeader(CPictureSource& source, const DecodeLimits& limits, PictureInfo& header)
{
    const HeifFunctions* f = HeifLibrary().Functions();
    if (!f)
        return 0;
    HeifStream stream;
    HeifContext heif(*f);
    if (!OpenPrimary(heif, source, stream, limits, &header.dataBytes))
        return 0;
    const int shownWidth = f->handleGetWidth(heif.handle);
    const int shownHeight = f->handleGetHeight(heif.handle);
    if (!FitsLimits(shownWidth, shownHeight, limits))
        return 0;
    header.width = shownWidth;
    header.height = shownHeight;
    return 1;
}

ReadResult DecodeHeif(CPictureSource& source, const PictureInfo& header, const LoadRequest& request, const DecodeLimits& limits,
                        CImageObject& out)
{
    return ReadInto<CHeifImage>(source, header, request, limits, out);
}
