#pragma once

#include <cstdint>
#include <span>

#include "image/picture_decoder.h"
#include "image/picture_reader.h"

class CPictureSource;

// Reads WebP files through libwebp: still pictures, lossy or lossless, and the first frame
// of an animation. The picture is 24-bit colour, colour type 2, or 6 when the file carries
// alpha, which is composited over the background the PNG reader uses.
class CWebpImage : public CPictureReader {
public:
    // 1 when the picture was read; 0 on failure, with the picture empty.
    [[nodiscard]] int Read(CPictureSource& source);
    // Later reads decode the picture scaled down, keeping its aspect ratio, to the largest
    // size within maxWidth x maxHeight (libwebp scales while it decodes, so a large file
    // is never held whole). A picture is never enlarged; 0 x 0 (the default) reads it at
    // its own size. Negative sides count as 0. libwebp holds a lossless frame whole, so a
    // scaled read refuses one of more than 8 megapixels plus 256 per byte of the file.
    void SetDecodeBox(int maxWidth, int maxHeight);

private:
    int boxWidth = 0;
    int boxHeight = 0;
};

// The picture's width and height (the canvas of an animation), orientation 1: a WebP
// file's Exif is not applied.
[[nodiscard]] int ReadWebpHeader(CPictureSource& source, PictureInfo& header);
// A CWebpImage read whole, or, for a request, decoded scaled to at most twice its sides.
[[nodiscard]] ReadResult DecodeWebp(CPictureSource& source, const PictureInfo& header, const LoadRequest& request,
                                    CImageObject& out);
