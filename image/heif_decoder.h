#pragma once

#include <cstdint>
#include <span>

#include "image/picture_decoder.h"
#include "image/picture_reader.h"

class CHeifLibrary;
class CPictureSource;

// Reads HEIF, HEIC and AVIF files through libheif, which is opened on first use: the
// primary image, turned and mirrored as the file says, reduced to 8 bits per sample. The
// picture is 24-bit colour, colour type 2, or 6 when the file carries alpha, which is
// composited over the background the PNG reader uses.
class CHeifImage : public CPictureReader {
public:
    // `library` null means the process's libheif (HeifLibrary()), opened at the first read;
    // another one must outlive the reader.
    explicit CHeifImage(const CHeifLibrary* library = nullptr);
    // 1 when the picture was read; 0 on failure (libheif missing, a damaged file, a picture
    // over the limits), with the picture empty.
    [[nodiscard]] int Read(CPictureSource& source);

private:
    const CHeifLibrary* library;
};

// libheif is opened on first use; false when it cannot be loaded.
[[nodiscard]] bool HeifLibraryLoads();
// The primary image's width and height as shown (after its rotation) from the file's
// boxes, orientation 1, since libheif turns and mirrors the picture itself; 0 when libheif
// is missing too.
[[nodiscard]] int ReadHeifHeader(CPictureSource& source, PictureInfo& header);
// A CHeifImage read whole through the process's libheif.
[[nodiscard]] ReadResult DecodeHeif(CPictureSource& source, const PictureInfo& header, const LoadRequest& request,
                                    CImageObject& out);
