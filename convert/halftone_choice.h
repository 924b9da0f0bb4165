#pragma once

#include "convert/convert_options.h"

class CImageObject;

// The halftoning "Auto" uses for one picture, judged from its gray work image (MakeGrayImage):
// kNone for a drawing, an icon or a page of text (a few grays over large flat areas, which
// error diffusion would speckle), kErrorDiffusion for a photo (many grays, little that is
// flat). A picture without pixels counts as a photo.
[[nodiscard]] Halftone ChooseHalftone(const CImageObject& gray);
