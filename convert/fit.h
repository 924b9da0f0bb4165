#pragma once

#include "convert/convert_options.h"
#include "image/picture_decoder.h"

#include <optional>
#include <string>

class CImageObject;
class CPictureSource;
struct SourceHeader;
struct PictureInfo;

struct FittedSize {
    int width = 0;
    int height = 0;
};

// A width x height picture scaled down, aspect kept, until both sides fit in
// boxWidth x boxHeight: s = min(boxWidth / width, boxHeight / height, 1), each side
// max(1, round(side x s)). Never enlarges. A box or picture side below 1 means no fit:
// the size comes back as it is.
[[nodiscard]] FittedSize FitSize(int width, int height, int boxWidth, int boxHeight);

// Makes `out` a width x height copy of `source`, filtered in linear light (Mitchell-
// Netravali, edges clamped): 24-bit colour, or 8-bit gray levels (colour type 4) when the
// source holds gray levels (no palette, 8 bits or less). 1 made; 0 for a source without
// pixels, a size below 1, or memory that cannot be had, and `out` is then empty.
[[nodiscard]] int ResamplePicture(const CImageObject& source, int width, int height, CImageObject& out);

// Loads the picture at `path` (read as `type`, an ImageFileType; -1 from the extension),
// upright by its orientation and fitted into boxWidth x boxHeight: a JPEG decoded at the
// smallest DCT scale that still covers the fitted size, the other formats whole, then
// resampled. A picture that already fits keeps its size and is still given as 24-bit
// colour or gray levels. 1 when `out` holds the fitted picture; 0 when the header cannot
// be read, the reader gives no pixels, or memory runs out. A picture that was read in
// part is fitted as it is, as the original-size load keeps it.
[[nodiscard]] int LoadFittedPicture(CPictureSource& source, int type, int boxWidth, int boxHeight,
                                    CImageObject& out);
// The same with the header already read (ReadSourceHeader), decoded within `limits`.
[[nodiscard]] int LoadFittedPicture(CPictureSource& source, const SourceHeader& header, int boxWidth, int boxHeight,
                                    CImageObject& out, const DecodeLimits& limits = {});
// Whether LoadFittedPicture with `header`, the box and `limits` is within its budget
// (LoadAffords for the request it makes); 1 also for a header that was not read, which the
// load refuses for that.
[[nodiscard]] int FittedLoadAffords(const SourceHeader& header, int boxWidth, int boxHeight, const DecodeLimits& limits);
// The same for the file at `path`, opened once for it.
[[nodiscard]] int LoadFittedPicture(const std::string& path, int type, int boxWidth, int boxHeight,
                                    CImageObject& out);
