#pragma once

#include <cstdint>

// Pixels that a file marks transparent are shown over paper white, the same for every
// format that carries alpha and in every front end: a logo on a transparent ground
// converts on white, as it stands on a page, rather than on a dithered gray box.
constexpr std::uint8_t kBackgroundRed = 255;
constexpr std::uint8_t kBackgroundGreen = 255;
constexpr std::uint8_t kBackgroundBlue = 255;
constexpr std::uint8_t kBackgroundGray = 255;

// An 8-bit sample with straight (not premultiplied) alpha over an 8-bit background,
// rounded as libpng rounds it, so that a picture with alpha reads the same whatever format
// it came in.
[[nodiscard]] constexpr std::uint8_t CompositeOver(std::uint8_t sample, std::uint8_t alpha, std::uint8_t background)
{
    const unsigned mixed = unsigned{sample} * alpha + unsigned{background} * (255u - alpha) + 128u;
    return static_cast<std::uint8_t>((mixed + (mixed >> 8)) >> 8);
}
