#pragma once

#include <string>

#include "image/image_impl.h"

// Reads BMP (Windows and OS/2 bitmap) files into a store of the file's own depth: 1, 2, 4
// or 8 bits with a palette (colour type 3), 16, 24 or 32 bits without (colour type 0).
class CBmpImage : public CImageFile {
public:
    using CImageFile::CImageFile;
    // 1 when the picture was read (a short file gives 0 for the missing pixels); 0 when
    // the file cannot be opened or is not a bitmap we can read, and the picture is empty.
    [[nodiscard]] int ReadImage(const std::string& name) override;
};
