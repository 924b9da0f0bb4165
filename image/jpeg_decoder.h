#pragma once

#include <cstdint>
#include <span>

#include "image/jpeg_scale.h"
#include "image/picture_decoder.h"
#include "image/picture_reader.h"

class CPictureSource;

// Reads JPEG, through libjpeg files. With a load size of 0 x 0 (the default) the picture
// is read whole into an 8-bit palette picture. Otherwise (SetLoadSize) it is decoded at the
// smallest DCT scale that keeps it this large, in full colour: 24-bit colour (colour type
// 2), or 8-bit gray levels (colour type 4) for a grayscale file.
class CJpegImage : public CPictureReader {
public:
    // 1 when the picture was read, 0 on failure (see the reader for what a failure keeps).
    [[nodiscard]] int Read(CPictureSource& source);
};


// The stored size and the Exif orientation from the JPEG's header alone.
[[nodiscard]] int ReadJpegHeader(CPictureSource& source, const DecodeLimits& limits, PictureInfo& header);
// A CJpegImage read at the request's size.
[[nodiscard]] ReadResult DecodeJpeg(CPictureSource& source, const PictureInfo& header, const LoadRequest& request,
                                    const DecodeLimits& limits, CImageObject& out);
