#pragma once

#include <string>

#include "image/image_impl.h"

struct PictureInfo;

// Reads JPEG, through libjpeg files.
class CJpegImage : public CImageFile {
public:
    using CImageFile::CImageFile;
    // 1 when the picture was read, 0 on failure (see the reader for what a failure keeps).
    [[nodiscard]] int ReadImage(const std::string& name) override;
    // The size the next reads must at least give; 0 x 0 (the default) reads the picture
    // whole into an 8-bit palette picture. Otherwise the picture is decoded at the
    // smallest DCT scale that keeps it this large, in full colour: 24-bit colour (colour
    // type 2), or 8-bit gray levels (colour type 4) for a grayscale file.
    void SetMinimumSize(int width, int height);

private:
    int minWidth = 0;
    int minHeight = 0;
};

// The denominator (1, 2, 4 or 8) of the smallest DCT scale at which a width x height
// JPEG still decodes to at least minWidth x minHeight; 1 when no reduction keeps that.
[[nodiscard]] int JpegScaleDenominator(int width, int height, int minWidth, int minHeight);

// Fills the stored size and Exif orientation of `info` from the JPEG's header alone. 1
// read; 0 when the file cannot be opened or its header cannot be read.
[[nodiscard]] int ReadJpegInfo(const std::string& name, PictureInfo& info);
