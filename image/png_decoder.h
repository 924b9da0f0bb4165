#pragma once

#include <cstdint>
#include <span>

#include "image/picture_decoder.h"
#include "image/picture_reader.h"

class CPictureSource;

// Reads PNG, through libpng files.
class CPngImage : public CPictureReader {
public:
    // 1 when the picture was read, 0 on failure (see the reader for what a failure keeps).
    [[nodiscard]] int Read(CPictureSource& source);
};

// The sides from IHDR and the Exif orientation from an eXIf chunk, searched up to the first
// image data chunk, where writers put it.
[[nodiscard]] int ReadPngHeader(CPictureSource& source, PictureInfo& header);
// A CPngImage read with the request's row sink.
[[nodiscard]] ReadResult DecodePng(CPictureSource& source, const PictureInfo& header, const LoadRequest& request,
                                   CImageObject& out);
