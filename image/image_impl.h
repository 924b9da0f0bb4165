#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image/palette.h"

class CDeviceContext;

// The picture itself: a packed bitmap store (see image/dib.h) and an optional palette.
// Pixel values of a picture with a palette are palette indices. y = 0 is the bottom row.
class CImageImpl {
public:
    CImageImpl() = default;
    CImageImpl(const CImageImpl&) = delete;
    CImageImpl& operator=(const CImageImpl&) = delete;
    virtual ~CImageImpl();

    // 1 when 0 <= x < width and 0 <= y < height, else 0.
    [[nodiscard]] virtual int InBounds(int x, int y) const;
    // A fresh zeroed store of the given size; the palette goes. Without a store afterwards
    // (sizes refused or too large) the picture is empty and IsValid is 0.
    virtual void Create(int width, int height, int depth, int colorType);
    // The pixel value (palette index or gray level), or -1 outside or above 8 bits.
    [[nodiscard]] virtual int GetIndex(int x, int y) const;
    // 1 and the pixel's colour; 0 with the outputs untouched outside the picture.
    [[nodiscard]] virtual int GetRGB(int x, int y, std::uint8_t& red, std::uint8_t& green,
                                     std::uint8_t& blue) const;
    // 1 when the pixel took the value's low bits, else 0.
    virtual int SetIndex(int x, int y, int value);
    // 1 when the pixel was set to (the nearest available) colour, else 0.
    virtual int SetRGB(int x, int y, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // 1 when the picture was read from the file; 0 on failure. A non-empty name replaces
    // fileName first. The base class reads nothing.
    [[nodiscard]] virtual int ReadImage(const std::string& name);
    // Never used by the system; the base class writes nothing and answers 0.
    [[nodiscard]] virtual int SaveImage(const std::string& name);

    // 0 without store; 1 otherwise (nothing drawn for a null or handle-less device).
    // width or height -1 mean the whole picture; srcX, srcY count from the bottom-left.
    int Draw(CDeviceContext* dc, int x, int y, int width, int height, int srcX, int srcY);
    int Stretch(CDeviceContext* dc, int x, int y, int width, int height, int srcX, int srcY,
                int srcWidth, int srcHeight);
    // Takes ownership of `palette` (null changes nothing).
    void AttachPalette(std::unique_ptr<CPalette> palette);
    // A missing green means green = red, then a missing blue means blue = green.
    void SetPaletteRGB(int count, const std::uint8_t* red, const std::uint8_t* green,
                       const std::uint8_t* blue);
    // count <= 256 entries of red, green, blue bytes. 1; 0 without store.
    int SetPaletteTriples(int count, const std::uint8_t* triples);
    // Entry i = (i x 256) / n in every component.
    void SetGrayPalette(int n);

    [[nodiscard]] int GetWidth() const { return imageWidth; }
    [[nodiscard]] int GetHeight() const { return imageHeight; }
    [[nodiscard]] int GetDepth() const { return imageDepth; }
    [[nodiscard]] int GetColorType() const { return imageColorType; }
    [[nodiscard]] int GetLineBytes() const { return imageLineBytes; }
    [[nodiscard]] int GetTransparentIndex() const { return transparentIndex; }
    void SetTransparentIndex(int index) { transparentIndex = index; }
    [[nodiscard]] const CPalette* GetPalette() const { return imagePalette.get(); }
    [[nodiscard]] int HasStore() const { return imageInfo.empty() ? 0 : 1; }
    // The first (bottom) pixel row, or null without store.
    [[nodiscard]] std::uint8_t* GetBits() { return imageBits; }
    [[nodiscard]] const std::uint8_t* GetBits() const { return imageBits; }
    // The whole store: header, colour table (or indices), rows; empty without store.
    [[nodiscard]] const std::vector<std::uint8_t>& GetInfo() const { return imageInfo; }

protected:
    // What every ReadImage does first: no store, no palette, sizes 0, no transparency.
    void Empty();
    // Installs a store read from a file (header at offset 0); the caller has checked it.
    // Sets imageBits from the header; sizes and depth come from the caller.
    void AdoptStore(std::vector<std::uint8_t> store);

    std::uint8_t* imageBits = nullptr;  // points into imageInfo: reset whenever it is rebuilt
    std::int32_t imageWidth = 0;
    std::int32_t imageHeight = 0;
    std::int32_t imageDepth = 0;
    std::int32_t imageColorType = 0;
    std::int32_t imageLineBytes = 0;
    std::vector<std::uint8_t> imageInfo;  // header, colour table, rows; empty means no store
    std::int32_t transparentIndex = -1;
    std::unique_ptr<CPalette> imagePalette;

private:
    void InstallPalette(std::unique_ptr<CPalette> palette);
};

// An implementation that reads a file: the format classes derive from it.
class CImageFile : public CImageImpl {
public:
    explicit CImageFile(std::string name = {}) : fileName(std::move(name)) {}
    [[nodiscard]] const std::string& GetFileName() const { return fileName; }

protected:
    // A non-empty name replaces fileName; the picture is emptied. The format readers
    // call this first.
    void BeginRead(const std::string& name);

    std::string fileName;
};
