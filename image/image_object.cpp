/*
 * Gives the picture handle its behaviour by forwarding each query and operation to the owned
 * CImageImpl, answering 0, -1 or null in its place when the handle has none. Create and the copy
 * constructor are where a handle gets an implementation of its own. Adopt replaces it with one a
 * decoder read, together with how that read went, and SetOrigin records the file type and name.
 * ReleaseFreedMemory stands apart, trimming the C library's heap after large pictures are dropped.
 */
#include "image/image_object.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// readResult is not copied, so every copy answers kFailed from GetReadResult, even when the source
// was read whole.
CImageObject::CImageObject(const CImageObject& source)
    : fileType(source.fileType), fileName(source.fileName)
{
    const CImageImpl* from = source.implementation.get();
    // A source without implementation gives a copy without one too, so the copy's queries also
    // answer 0.
    if (!from)
        return;
    // Create on the fresh implementation zeroes every pixel and drops any palette, which is why
    // the palette is attached only after it.
    implementation = std::make_unique<CImageImpl>();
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
    // An existing implementation is kept and recreated in place, so its old store and palette are
    // lost.
    if (!implementation)
        implementation = std::make_unique<CImageImpl>();
    implementation->Create(width, height, depth, colorType);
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
    // Only the low 8 bits go through: 300 becomes 44, and -1 becomes 255.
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

void CImageObject::Adopt(std::unique_ptr<CImageImpl> picture, ReadResult result)
{
    // The previous implementation and its store are freed here; a null picture leaves the handle
    // without one.
    implementation = std::move(picture);
    readResult = result;
}

void CImageObject::SetOrigin(int type, std::string name)
{
    fileType = type;
    fileName = std::move(name);
}

// malloc_trim(0) keeps no extra padding at the heap's top, and its answer is dropped.
void ReleaseFreedMemory()
{
#if defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}
