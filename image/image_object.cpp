#include "image/image_object.h"

#include "image/bmp_image.h"
#include "image/extension.h"
#include "image/gif_image.h"
#include "image/heif_image.h"
#include "image/jpeg_image.h"
#include "image/png_image.h"
#include "image/webp_image.h"

namespace {

// A fresh implementation of the kind that reads `type`, or null for types without one.
std::unique_ptr<CImageImpl> MakeImplementation(int type, const std::string& name)
{
    switch (type) {
    case kFileTypeBmp:
        return std::make_unique<CBmpImage>(name);
    case kFileTypeJpeg:
        return std::make_unique<CJpegImage>(name);
    case kFileTypeGif:
        return std::make_unique<CGifImage>(name);
    case kFileTypePng:
        return std::make_unique<CPngImage>(name);
    case kFileTypeWebp:
        return std::make_unique<CWebpImage>(name);
    case kFileTypeHeif:
        return std::make_unique<CHeifImage>(name);
    default:
        return nullptr;
    }
}

std::string ImplementationFileName(const CImageImpl& implementation)
{
    const auto* file = dynamic_cast<const CImageFile*>(&implementation);
    return file ? file->GetFileName() : std::string();
}

}  // namespace

CImageObject::CImageObject(const CImageObject& source)
    : fileType(source.fileType), fileName(source.fileName)
{
    const CImageImpl* from = source.implementation.get();
    implementation = MakeImplementation(fileType, from ? ImplementationFileName(*from) : std::string());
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
    implementation = MakeImplementation(type, name);
    return implementation ? 1 : 0;
}

int CImageObject::Draw(CDeviceContext* dc, int x, int y, int width, int height, int srcX, int srcY)
{
    return implementation ? implementation->Draw(dc, x, y, width, height, srcX, srcY) : 0;
}

int CImageObject::Stretch(CDeviceContext* dc, int x, int y, int width, int height, int srcX,
                          int srcY, int srcWidth, int srcHeight)
{
    return implementation
               ? implementation->Stretch(dc, x, y, width, height, srcX, srcY, srcWidth, srcHeight)
               : 0;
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
    const int previous = fileType;
    fileName = name;
    if (type == kFileTypeNone)
        type = TypeFromExtension(FindExtension(name));
    fileType = type;
    if (!implementation || type != previous) {
        if (!CreateImplementation(name, type))
            return 0;
    }
    return implementation->ReadImage(name);
}
