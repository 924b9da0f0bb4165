#pragma once

#include <string>

#include "image/image_impl.h"

// Reads GIF87a and GIF89a files into an 8-bit picture: a palette picture (colour type 3)
// when the file has a colour table, colour type 0 without one. Only the first image of
// the file is read. Each read keeps its working state to itself.
class CGifImage : public CImageFile {
public:
    using CImageFile::CImageFile;
    // 1 once the file has the GIF signature, even when its data end early or are damaged
    // (rows not decoded stay 0). 0 when the file cannot be opened, has no signature, or
    // its image is larger than the limits of image_limits.h; the picture is then empty.
    [[nodiscard]] int ReadImage(const std::string& name) override;
};
