#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The size a derived image of a HEIF file (a grid of tiles or an overlay) says it makes.
// The decoder allocates that size from the image's own data, whatever its 'ispe' box says.
struct HeifDerivedSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// Finds every grid and overlay item in a HEIF file and reads the output size from its data.
// 1 when the file's boxes could be followed to each of them (sizes holds one entry each,
// empty for a file without any); 0 when they could not, or when the file has more than one
// top-level 'meta' box or more than one 'iinf', 'iloc' or 'idat' in it, and the sizes are unknown.
[[nodiscard]] int ReadHeifDerivedSizes(const std::uint8_t* data, std::size_t size, std::vector<HeifDerivedSize>& sizes);
