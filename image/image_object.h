#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/image_impl.h"

class CPalette;

// The picture handle: the implementation that holds the pixels, and, for a picture a
// decoder read, the file type and the name it came from. Without an implementation the queries answer 0
// (null for pointers), GetIndex -1, and the other operations do nothing and answer 0.
// The kinds of picture differ in their implementation, never in their handle, so nothing
// derives from it and no call goes through a virtual table.
class CImageObject final {
public:
    CImageObject() = default;
    // A blank copy: same origin, size, depth, colour type and palette; every pixel 0.
    CImageObject(const CImageObject& source);
    CImageObject& operator=(const CImageObject&) = delete;
    ~CImageObject();

    [[nodiscard]] int GetLineBytes() const;
    [[nodiscard]] int GetWidth() const;
    [[nodiscard]] int GetHeight() const;
    [[nodiscard]] int GetDepth() const;
    [[nodiscard]] int GetColorType() const;
    [[nodiscard]] int InBounds(int x, int y) const;
    // Makes an implementation first when there is none.
    void Create(int width, int height, int depth, int colorType);
    [[nodiscard]] int GetIndex(int x, int y) const;
    [[nodiscard]] int GetRGB(int x, int y, std::uint8_t& red, std::uint8_t& green,
                                     std::uint8_t& blue) const;
    int SetIndex(int x, int y, int value);
    int SetRGB(int x, int y, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    void SetPaletteRGB(int count, const std::uint8_t* red, const std::uint8_t* green,
                               const std::uint8_t* blue);
    int SetPaletteTriples(int count, const std::uint8_t* triples);
    void AttachPalette(std::unique_ptr<CPalette> palette);
    [[nodiscard]] const CPalette* GetPalette() const;
    // 1 when there is an implementation with a store.
    [[nodiscard]] int IsValid() const;
    [[nodiscard]] CImageImpl* GetImplementation();
    [[nodiscard]] const CImageImpl* GetImplementation() const;
    [[nodiscard]] std::uint8_t* GetBits();
    [[nodiscard]] const std::uint8_t* GetBits() const;

    // Makes `picture`, which a decoder read, this handle's picture; how that read went is
    // `result`.
    void Adopt(std::unique_ptr<CImageImpl> picture, ReadResult result);
    // Records where the picture came from: the file `name`, read as `type` (ImageFileType).
    void SetOrigin(int type, std::string name);
    // How the read that made this picture went (kFailed for any other picture): kPartial
    // when the file ended early or broke off but a picture was made.
    [[nodiscard]] ReadResult GetReadResult() const { return readResult; }

    [[nodiscard]] int GetFileType() const { return fileType; }
    [[nodiscard]] const std::string& GetFileName() const { return fileName; }

private:
    std::int32_t fileType = -1;
    std::string fileName;
    std::unique_ptr<CImageImpl> implementation;
    ReadResult readResult = ReadResult::kFailed;
};

// Hands the heap's free pages back to the system. A load that did not keep its picture (a
// failed read, a whole picture dropped after it was fitted) may leave hundreds of
// megabytes free but resident, in the arenas of the decoder's threads too; a long-running
// program such as the dialog would keep them. Does nothing where the C library cannot.
void ReleaseFreedMemory();
