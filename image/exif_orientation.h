#pragma once

#include <cstddef>
#include <cstdint>

// The Orientation tag (0x0112 in IFD0) of an Exif TIFF block that starts at its "II" or
// "MM" byte-order mark: 1 to 8, or 1 when the block is damaged, has no such tag, or gives
// a value outside 1..8. Every offset and count is checked against `size`.
[[nodiscard]] int ExifOrientation(const std::uint8_t* tiff, std::size_t size);

// The same for the payload of a JPEG APP1 segment, which holds "Exif\0\0" before the TIFF
// block (a PNG eXIf chunk holds the block alone). 1 for any other APP1 payload, such as XMP.
[[nodiscard]] int ExifOrientationFromApp1(const std::uint8_t* payload, std::size_t size);

// Whether the orientation turns the picture a quarter, so that width and height swap.
[[nodiscard]] constexpr bool SwapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}
