#include "image/orientation.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "image/exif_orientation.h"
#include "image/image_impl.h"
#include "image/palette.h"

namespace {

// Where the stored picture keeps the pixel seen at (x, y); both counted from the top-left
// corner as a person looks at the picture, whose stored size is width x height.
struct SourcePixel {
    int x;
    int y;
};

SourcePixel SourceOf(int orientation, int x, int y, int width, int height)
{
    switch (orientation) {
    case 2:  // mirrored left to right
        return {width - 1 - x, y};
    case 3:  // upside down
        return {width - 1 - x, height - 1 - y};
    case 4:  // mirrored top to bottom
        return {x, height - 1 - y};
    case 5:  // mirrored along the top-left to bottom-right diagonal
        return {y, x};
    case 6:  // stored a quarter turn anticlockwise
        return {y, height - 1 - x};
    case 7:  // mirrored along the other diagonal
        return {width - 1 - y, height - 1 - x};
    case 8:  // stored a quarter turn clockwise
        return {width - 1 - y, x};
    default:
        return {x, y};
    }
}

bool CanTurn(int depth)
{
    return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 24;
}

// A packed pixel of the saved rows, leftmost pixel in the most significant bits.
int PackedValue(const std::uint8_t* row, int x, int depth)
{
    const int bit = x * depth;
    const int shift = 8 - depth - bit % 8;
    return (row[bit / 8] >> shift) & ((1 << depth) - 1);
}

}  // namespace

int ApplyOrientation(CImageImpl& image, int orientation)
{
    if (orientation == 1)
        return 1;
    const int depth = image.GetDepth();
    if (orientation < 1 || orientation > 8 || image.HasStore() == 0 || !CanTurn(depth))
        return 0;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const int colorType = image.GetColorType();
    const std::size_t lineBytes = static_cast<std::size_t>(image.GetLineBytes());
    const std::vector<std::uint8_t> rows(image.GetBits(), image.GetBits() + lineBytes * height);
    std::unique_ptr<CPalette> palette = image.GetPalette() ? CopyPalette(*image.GetPalette()) : nullptr;
    const int transparent = image.GetTransparentIndex();

    const bool swapped = SwapsSides(orientation);
    const int newWidth = swapped ? height : width;
    const int newHeight = swapped ? width : height;
    image.Create(newWidth, newHeight, depth, colorType);
    if (image.HasStore() == 0)
        return 0;
    if (palette)
        image.AttachPalette(std::move(palette));
    image.SetTransparentIndex(transparent);

    // Rows are stored bottom-up: the row seen at y from the top is stored row height-1-y.
    const int pixelBytes = depth / 8;
    const std::size_t newLineBytes = static_cast<std::size_t>(image.GetLineBytes());
    std::uint8_t* bits = image.GetBits();
    for (int y = 0; y < newHeight; ++y) {
        std::uint8_t* out = bits + newLineBytes * static_cast<std::size_t>(newHeight - 1 - y);
        for (int x = 0; x < newWidth; ++x) {
            const SourcePixel from = SourceOf(orientation, x, y, width, height);
            const std::uint8_t* in = rows.data() + lineBytes * static_cast<std::size_t>(height - 1 - from.y);
            if (pixelBytes > 0)
                std::memcpy(out + static_cast<std::size_t>(x) * pixelBytes,
                            in + static_cast<std::size_t>(from.x) * pixelBytes, static_cast<std::size_t>(pixelBytes));
            else
                (void)image.SetIndex(x, newHeight - 1 - y, PackedValue(in, from.x, depth));
        }
    }
    return 1;
}
