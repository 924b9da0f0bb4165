#pragma once

#include <string>

#include "image/image_impl.h"

class CHeifLibrary;

// Reads HEIF, HEIC and AVIF files through libheif, which is opened on first use: the
// primary image, turned and mirrored as the file says, reduced to 8 bits per sample. The
// picture is 24-bit colour, colour type 2, or 6 when the file carries alpha, which is
// composited over the background the PNG reader uses.
class CHeifImage : public CImageFile {
public:
    // `library` null means the process's libheif (HeifLibrary()), opened at the first read;
    // another one must outlive the reader.
    explicit CHeifImage(std::string name = {}, const CHeifLibrary* library = nullptr);
    // 1 when the picture was read; 0 on failure (libheif missing, a damaged file, a picture
    // over the limits), with the picture empty.
    [[nodiscard]] int ReadImage(const std::string& name) override;

private:
    const CHeifLibrary* library;
};

// 1 and the primary image's width and height as shown (after its rotation) from the
// file's boxes, without decoding pixels; 0 when the file is not one we would read or
// libheif is missing.
[[nodiscard]] int ReadHeifSize(const std::string& name, int& width, int& height);
