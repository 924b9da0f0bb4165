#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The size a derived image of a HEIF file (a grid of tiles or an overlay) says it makes.
// The decoder allocates that size from the image's own data, whatever its 'ispe' box says.
struct HeifDerivedSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// Finds every grid and overlay item in a HEIF file and reads the output size from its data.
// 1 when the file's boxes could be followed to each of them (sizes holds one entry each,
// empty for a file without any); 0 when they could not, and the sizes are unknown. The
// decoder reads one of each of the boxes and entries that follow, so a file is refused (0)
// when it has two of one, and this check could read another than the decoder does: more
// than one top-level 'meta' box, or more than one 'iinf', 'iloc', 'idat', 'iprp' or 'iref'
// in it; an item with more than one 'iloc' entry, 'infe' entry or 'ipma' association; a
// grid with more than one tile list, or whose tile list names an item twice.
[[nodiscard]] int ReadHeifDerivedSizes(const std::uint8_t* data, std::size_t size, std::vector<HeifDerivedSize>& sizes);

// Copies up to `count` bytes of the file from `offset` to `dest`; the number copied.
using HeifFileRead = std::function<std::size_t(std::uint64_t offset, std::uint8_t* dest, std::size_t count)>;
// The same for a file whose top-level boxes are `boxes` (its 'meta' among them, whole)
// while the data of items stored in the file itself are read through `readFile`, from a
// file of `fileSize` bytes: the file need not be held whole.
[[nodiscard]] int ReadHeifDerivedSizes(const std::uint8_t* boxes, std::size_t size, std::uint64_t fileSize,
                                       const HeifFileRead& readFile, std::vector<HeifDerivedSize>& sizes);
