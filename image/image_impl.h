#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/palette.h"

class CRowSink;


// How a picture file was read: every pixel, a picture whose file ended early or was damaged
// part way (the pixels it did hold are kept, the rest 0), or no picture at all.
enum class ReadResult { kRead, kPartial, kFailed };

// The picture itself: a packed bitmap store (see image/dib.h) and an optional palette.
// Pixel values of a picture with a palette are palette indices. y = 0 is the bottom row.
//
// Pictures of 8 bits or less without a palette hold gray levels: GetRGB answers the level
// scaled to 0..255 in all three components, SetRGB stores the level nearest to the
// colour's gray (3 red + 6 green + blue) / 10. 16-bit pictures hold 5-5-5 colour, or the
// three bit masks of a store read with biCompression 3 (as do 32-bit pictures with masks).
// A picture without store touches no memory: its pixel operations answer -1 or 0.
class CImageImpl {
public:
    // One colour component of a 16- or 32-bit pixel: (pixel & mask) >> shift, 0..maximum.
    struct ChannelMask {
        std::uint32_t mask = 0;
        int shift = 0;
        std::uint32_t maximum = 0;
    };
    using ChannelMasks = std::array<ChannelMask, 3>;  // red, green, blue

    CImageImpl() = default;
    CImageImpl(const CImageImpl&) = delete;
    CImageImpl& operator=(const CImageImpl&) = delete;
    virtual ~CImageImpl();

    // 1 when 0 <= x < width and 0 <= y < height, else 0.
    [[nodiscard]] int InBounds(int x, int y) const;
    // A fresh zeroed store of the given size; the palette goes. Without a store afterwards
    // (sizes refused or too large) the picture is empty and IsValid is 0. A negative
    // colorType means 0 for 8 bits or less and 2 above.
    void Create(int width, int height, int depth, int colorType);
    // The pixel value (palette index or gray level), or -1 outside, without store or at
    // a depth other than 1, 2, 4 or 8.
    [[nodiscard]] int GetIndex(int x, int y) const;
    // 1 and the pixel's colour; 0 with the outputs untouched outside the picture, without
    // store, or for a palette index the palette has no entry for.
    [[nodiscard]] int GetRGB(int x, int y, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const;
    // 1 when the pixel took the value's low bits, else 0.
    int SetIndex(int x, int y, int value);
    // 1 when the pixel was set to (the nearest available) colour, else 0 (outside, no
    // store, or palette colour type without palette entries).
    int SetRGB(int x, int y, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // What a decoder's read that answered `readAnswer` left: kFailed without a picture of
    // positive width and height; kPartial when the reader failed after making the picture
    // or noted missing pixels; kRead otherwise.
    [[nodiscard]] ReadResult ResultOfRead(int readAnswer) const;
    // The readers' note that the file ended (or its data broke off) before every pixel
    // was read; cleared when the picture is emptied.
    void NotePixelsMissing() { pixelsMissing = true; }

    // Takes ownership of `palette` (null changes nothing).
    void AttachPalette(std::unique_ptr<CPalette> palette);
    // A missing green means green = red, then a missing blue means blue = green. Counts
    // above 256 keep the first 256 entries; a negative count or missing red makes none.
    void SetPaletteRGB(int count, const std::uint8_t* red, const std::uint8_t* green,
                       const std::uint8_t* blue);
    // count <= 256 entries of red, green, blue bytes. 1; 0 without store or for a count
    // outside 0..256 or missing triples.
    int SetPaletteTriples(int count, const std::uint8_t* triples);
    // Entry i = (i x 256) / n in every component; n outside 1..256 does nothing.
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
    // The masks that 16-bit pixels and 32-bit pixels with bit fields are read through;
    // null for other pictures, whose colours are palette entries, gray levels or bytes.
    [[nodiscard]] const ChannelMasks* GetChannelMasks() const { return useMasks ? &channels : nullptr; }
    // The whole store: header, colour table (or indices), rows; empty without store.
    [[nodiscard]] const std::vector<std::uint8_t>& GetInfo() const { return imageInfo; }

protected:
    // What every read does first: no store, no palette, sizes 0, no transparency.
    void Empty();
    // Installs a store read from a file (header at offset 0): width, height, depth and
    // row size come from its header, imageBits = store + biSize + 4 x biClrUsed (+ 12 for
    // bit masks). 1 installed; 0 when the header is unusable (depth not 1, 2, 4, 8, 16,
    // 24 or 32, negative or too large sizes) or the store is too short for the rows: the
    // picture is then empty. The colour type and palette are the caller's.
    int AdoptStore(std::vector<std::uint8_t> store);

    std::uint8_t* imageBits = nullptr;  // points into imageInfo: reset whenever it is rebuilt
    std::int32_t imageWidth = 0;
    std::int32_t imageHeight = 0;
    std::int32_t imageDepth = 0;
    std::int32_t imageColorType = 0;
    std::int32_t imageLineBytes = 0;
    std::vector<std::uint8_t> imageInfo;  // header, colour table, rows; empty means no store
    std::int32_t transparentIndex = -1;
    std::unique_ptr<CPalette> imagePalette;
    bool pixelsMissing = false;

private:
    void InstallPalette(std::unique_ptr<CPalette> palette);
    // Reads the colour masks of the store (5-5-5 for 16 bits without bit fields).
    void UpdateChannelMasks();
    // The row of an in-bounds y; only for a picture with store.
    [[nodiscard]] std::uint8_t* Row(int y) const
    {
        return imageBits + static_cast<std::ptrdiff_t>(y) * imageLineBytes;
    }
    [[nodiscard]] bool Inside(int x, int y) const
    {
        return imageBits && static_cast<unsigned>(x) < static_cast<unsigned>(imageWidth)
               && static_cast<unsigned>(y) < static_cast<unsigned>(imageHeight);
    }
    // The store's pixels as one 16- or 32-bit number; only for such depths.
    [[nodiscard]] std::uint32_t ReadPacked(int x, int y) const;
    void WritePacked(int x, int y, std::uint32_t value);

    // Masks hold for 16-bit pictures and for 32-bit stores with bit fields (useMasks).
    ChannelMasks channels{};
    bool useMasks = false;
};
