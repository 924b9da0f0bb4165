#pragma once

#include <cstdint>
#include <span>

#include "image/picture_decoder.h"
#include "image/picture_reader.h"

class CPictureSource;

// The file's fixed sizes and block markers, which the reader and the header reader both walk.
constexpr int kGifScreenBytes = 13;  // signature, version and logical screen descriptor
constexpr int kGifDescriptorBytes = 9;
constexpr int kGifExtensionIntroducer = 0x21;
constexpr int kGifImageSeparator = 0x2C;

// Reads GIF87a and GIF89a files into an 8-bit picture: a palette picture (colour type 3)
// when the file has a colour table, colour type 0 without one. Only the first image of
// the file is read. Each read keeps its working state to itself.
class CGifImage : public CPictureReader {
public:
    // 1 once the file has the GIF signature, even when its data end early or are damaged
    // (rows not decoded stay 0). 0 when the file cannot be read, has no signature, or
    // its image is larger than the limits of image_limits.h; the picture is then empty.
    [[nodiscard]] int Read(CPictureSource& source);
};

// The size of the first image, as the reader makes its picture; 1 and 0 x 0 for a file
// without an image, as its reader gives an empty picture.
[[nodiscard]] int ReadGifHeader(CPictureSource& source, PictureInfo& header);
// A CGifImage read with the request's row sink.
[[nodiscard]] ReadResult DecodeGif(CPictureSource& source, const PictureInfo& header, const LoadRequest& request,
                                   CImageObject& out);
