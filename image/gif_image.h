#pragma once

#include <string>

#include "image/image_impl.h"

// The file's fixed sizes and block markers, which the reader and the header reader
// (picture_info.cpp) both walk.
constexpr int kGifScreenBytes = 13;  // signature, version and logical screen descriptor
constexpr int kGifDescriptorBytes = 9;
constexpr int kGifExtensionIntroducer = 0x21;
constexpr int kGifImageSeparator = 0x2C;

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
