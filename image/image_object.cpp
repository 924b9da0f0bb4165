#include "image/image_object.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "image/extension.h"
#include "image/file_signature.h"
#include "image/image_limits.h"
#include "image/jpeg_image.h"
#include "image/orientation.h"
#include "image/picture_info.h"
#include "image/webp_image.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Twice this is still an int, and above it a box cannot make a WebP picture (at most
// 16383 pixels a side) smaller anyway.
constexpr int kMaxWebpBoxSide = 16383;

std::string ImplementationFileName(const CImageImpl& implementation)
{
    const auto* file = dynamic_cast<const CImageFile*>(&implementation);
    return file ? file->GetFileName() : std::string();
}

// libwebp shrinks while it decodes by plain averaging of the stored values; decoding to
// twice the requested size and leaving the last halving to the caller's resampler keeps
// most of the filtering in linear light, at little cost. 0 (no request) stays 0.
int WebpDecodeSide(int minSide)
{
    return minSide > 0 && minSide <= kMaxWebpBoxSide ? 2 * minSide : 0;
}

}  // namespace

CImageObject::CImageObject(const CImageObject& source)
    : fileType(source.fileType), fileName(source.fileName)
{
    const CImageImpl* from = source.implementation.get();
    implementation = MakeImageReader(fileType, from ? ImplementationFileName(*from) : std::string());
    if (!implementation || !from)
        return;
    implementation->Create(from->GetWidth(), from->GetHeight(), from->GetDepth(),
                           from->GetColorType());
    if (const CPalette* palette = from->GetPalette())
        implementation->AttachPalette(CopyPalette(*palette));
}

CImageObject::~CImageObject() = default;

int CImageObject::GetLineBytes() const
{
    return implementation ? implementation->GetLineBytes() : 0;
}

int CImageObject::GetWidth() const
{
    return implementation ? implementation->GetWidth() : 0;
}

int CImageObject::GetHeight() const
{
    return implementation ? implementation->GetHeight() : 0;
}

int CImageObject::GetDepth() const
{
    return implementation ? implementation->GetDepth() : 0;
}

int CImageObject::GetColorType() const
{
    return implementation ? implementation->GetColorType() : 0;
}

int CImageObject::InBounds(int x, int y) const
{
    return implementation ? implementation->InBounds(x, y) : 0;
}

void CImageObject::Create(int width, int height, int depth, int colorType)
{
    if (!implementation) {
        (void)CreateImplementation({}, kFileTypeBmp);
        fileType = kFileTypeBmp;
        fileName.clear();
    }
    implementation->Create(width, height, depth, colorType);
}

int CImageObject::CreateImplementation(const std::string& name, int type)
{
    implementation.reset();
    implementation = MakeImageReader(type, name);
    return implementation ? 1 : 0;
}

int CImageObject::GetIndex(int x, int y) const
{
    return implementation ? implementation->GetIndex(x, y) : -1;
}

int CImageObject::GetRGB(int x, int y, std::uint8_t& red, std::uint8_t& green,
                         std::uint8_t& blue) const
{
    return implementation ? implementation->GetRGB(x, y, red, green, blue) : 0;
}

int CImageObject::SetIndex(int x, int y, int value)
{
    return implementation ? implementation->SetIndex(x, y, value & 0xFF) : 0;
}

int CImageObject::SetRGB(int x, int y, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return implementation ? implementation->SetRGB(x, y, red, green, blue) : 0;
}

void CImageObject::SetPaletteRGB(int count, const std::uint8_t* red, const std::uint8_t* green,
                                 const std::uint8_t* blue)
{
    if (implementation)
        implementation->SetPaletteRGB(count, red, green, blue);
}

int CImageObject::SetPaletteTriples(int count, const std::uint8_t* triples)
{
    return implementation ? implementation->SetPaletteTriples(count, triples) : 0;
}

void CImageObject::AttachPalette(std::unique_ptr<CPalette> palette)
{
    if (implementation)
        implementation->AttachPalette(std::move(palette));
}

const CPalette* CImageObject::GetPalette() const
{
    return implementation ? implementation->GetPalette() : nullptr;
}

int CImageObject::IsValid() const
{
    return (implementation && implementation->HasStore()) ? 1 : 0;
}

CImageImpl* CImageObject::GetImplementation()
{
    return implementation.get();
}

const CImageImpl* CImageObject::GetImplementation() const
{
    return implementation.get();
}

std::uint8_t* CImageObject::GetBits()
{
    return implementation ? implementation->GetBits() : nullptr;
}

const std::uint8_t* CImageObject::GetBits() const
{
    return implementation ? implementation->GetBits() : nullptr;
}

int CImageObject::Load(const std::string& name, int type)
{
    return Load(name, type, LoadRequest{});
}

int CImageObject::Load(const std::string& name, int type, const LoadRequest& request)
{
    const int previous = fileType;
    readResult = ReadResult::kFailed;
    fileName = name;
    if (type == kFileTypeNone)
        type = TypeFromExtension(FindExtension(name));
    // The type asked for is a hint: the file's first bytes choose the reader.
    type = ChooseReadType(name, type);
    fileType = type;
    // The reader the content chose keeps its own reduced path, whatever the name says; a
    // reader that can only decode whole is first held to the budget of a reduced load.
    if (request.minWidth > 0 && request.minHeight > 0) {
        PictureInfo header;
        if (ReadPictureInfo(name, type, header) != 0 && ReducedLoadAffords(name, type, header) == 0) {
            (void)CreateImplementation(name, type);
            return 0;
        }
    }
    if (!implementation || type != previous) {
        if (!CreateImplementation(name, type))
            return 0;
    }
    // Set on every load: an implementation kept from an earlier load keeps no request.
    if (auto* jpeg = dynamic_cast<CJpegImage*>(implementation.get()))
        jpeg->SetMinimumSize(request.minWidth, request.minHeight);
    if (auto* file = dynamic_cast<CImageFile*>(implementation.get())) {
        file->SetLoadSize(request.minWidth, request.minHeight);
        file->SetRowSink(request.rowSink);
    }
    if (auto* webp = dynamic_cast<CWebpImage*>(implementation.get()))
        webp->SetDecodeBox(WebpDecodeSide(request.minWidth), WebpDecodeSide(request.minHeight));
    const int read = implementation->ReadImage(name);
    readResult = implementation->ResultOfRead(read);
    if (readResult == ReadResult::kFailed)
        ReleaseFreedMemory();
    // Only JPEG and PNG files carry an orientation. A partly read picture is turned too,
    // since it is shown as it is. Rows handed to a sink went as they are stored: what is
    // left here is one row, and turning is the sink's caller's to do.
    PictureInfo info;
    if ((type == kFileTypeJpeg || type == kFileTypePng) && request.rowSink == nullptr && IsValid()
        && ReadPictureInfo(name, type, info) && ApplyOrientation(*implementation, info.orientation) == 0) {
        readResult = ReadResult::kFailed;
        return 0;
    }
    return read;
}

int ReducedLoadAffords(const std::string& path, int type, const PictureInfo& info)
{
    if (type != kFileTypePng && type != kFileTypeGif && type != kFileTypeBmp)
        return 1;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    const std::int64_t fileBytes = error ? -1 : static_cast<std::int64_t>(size);
    // A BMP stored top-down gives a negative height; its pixels are as many.
    const std::int64_t pixels = std::int64_t{info.width} * std::abs(std::int64_t{info.height});
    return WholeDecodeAffordable(pixels, fileBytes) ? 1 : 0;
}

void ReleaseFreedMemory()
{
#if defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}
