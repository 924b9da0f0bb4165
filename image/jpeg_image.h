#pragma once

#include <string>

#include "image/image_impl.h"

// Reads JPEG, through libjpeg files.
class CJpegImage : public CImageFile {
public:
    using CImageFile::CImageFile;
    // 1 when the picture was read, 0 on failure (see the reader for what a failure keeps).
    [[nodiscard]] int ReadImage(const std::string& name) override;
};
