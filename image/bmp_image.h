#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_impl.h"

// Reads BMP (Windows and OS/2 bitmap) files into a store of the file's own depth: 1, 2, 4
// or 8 bits with a palette (colour type 3), 16, 24 or 32 bits without (colour type 0).
class CBmpImage : public CImageFile {
public:
    using CImageFile::CImageFile;
    // 1 when the picture was read (a short file gives 0 for the missing pixels); 0 when
    // the file cannot be opened or is not a bitmap we can read, and the picture is empty.
    // With a row sink (SetRowSink) the rows go to it as they are read, and the picture
    // keeps one row.
    [[nodiscard]] int ReadImage(const std::string& name) override;
    // Makes a store of the kind ReadDibFile gives (a bitmap's header, masks, colour table
    // and rows) the picture, with a palette for a colour table. 1; 0 when the store is not
    // one a picture can have, and the picture is empty.
    int AdoptRowStore(std::vector<std::uint8_t> store);
};
