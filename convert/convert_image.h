#pragma once

#include <cstdint>
#include <memory>

#include "convert/convert_options.h"

class CImageObject;

// Fills `table` (256 bytes) with the gray value for each gray 0..255 at `gamma`: the
// integer part of 255 x (i / 255)^(1 / gamma) + 0.5. A gamma outside 0.2..2.0 still
// gives values 0..255.
void BuildGammaTable(std::uint8_t* table, float gamma);

// The conversion runs in stages, each usable on its own:
//   MakeGrayImage -> HalftoneGrayImage -> BuildImageRecord (image_record.h)
//   -> BuildImageDatabase (palm_database.h);
// the preview is painted from the same levels by MakePreviewImage. The calls of
// conversion.h run them.

// Stage 1: `work` becomes an 8-bit gray picture of the source's size, each pixel the
// gamma-corrected gray of the source pixel. 1 made; 0 for a source without pixels or a
// work image that cannot be had.
[[nodiscard]] int MakeGrayImage(const CImageObject& source, float gamma, CImageObject& work);
// Stage 2: reduces the gray work image in place to level indices 0 (darkest) .. levels - 1.
// A halftoning value outside the list reduces without dithering; a depth outside it gives
// 16 levels.
void HalftoneGrayImage(CImageObject& work, Depth depth, Halftone halftone);
// A new picture showing the levels as the handheld shows them: an 8-bit gray picture
// (colour type 4, no palette) of the levels' size, level L painted as L x 255 / (levels - 1)
// (0 and 255; 0, 85, 170, 255; multiples of 17), whatever the kind of `source`. Null when
// `levels` has no pixels or no store can be had. The caller owns the result.
[[nodiscard]] std::unique_ptr<CImageObject> MakePreviewImage(const CImageObject& source, const CImageObject& levels,
                                                             Depth depth);
