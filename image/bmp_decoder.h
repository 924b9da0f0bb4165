#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/picture_decoder.h"
#include "image/picture_reader.h"

class CPictureSource;

// Reads BMP (Windows and OS/2 bitmap) files into a store of the file's own depth: 1, 2, 4
// or 8 bits with a palette (colour type 3), 16, 24 or 32 bits without (colour type 0).
class CBmpImage : public CPictureReader {
public:
    // 1 when the picture was read (a short file gives 0 for the missing pixels); 0 when
    // the file cannot be read or is not a bitmap we can read, and the picture is empty.
    // With a row sink (SetRowSink) the rows go to it as they are read, and the picture
    // keeps one row.
    [[nodiscard]] int Read(CPictureSource& source);
    // Makes a store of the kind ReadDibFile gives (a bitmap's header, masks, colour table
    // and rows) the picture, with a palette for a colour table. 1; 0 when the store is not
    // one a picture can have, and the picture is empty.
    int AdoptRowStore(std::vector<std::uint8_t> store);
};

// The stored sides (the height negative for a top-down file), orientation 1.
[[nodiscard]] int ReadBmpHeader(CPictureSource& source, PictureInfo& header);
// A CBmpImage read with the request's row sink.
[[nodiscard]] ReadResult DecodeBmp(CPictureSource& source, const PictureInfo& header, const LoadRequest& request,
                                   CImageObject& out);
