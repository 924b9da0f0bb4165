#pragma once

#include <string>

#include "convert/picture_load.h"
#include "image/image_object.h"
#include "image/picture_decoder.h"
#include "image/picture_info.h"
#include "image/picture_source.h"

// Reads the file at `path` with `reader` (a format's reader: CBmpImage, CPngImage ...),
// opened once as a load opens it. The reader's answer.
template <typename Reader>
[[nodiscard]] int ReadFile(Reader& reader, const std::string& path)
{
    CPictureSource source(path);
    return reader.Read(source);
}

// LoadPicture of the file at `path`, opened once, with what `request` asks.
[[nodiscard]] inline ReadResult LoadFile(const std::string& path, int type, const LoadRequest& request,
                                         CImageObject& out)
{
    CPictureSource source(path);
    return LoadPicture(source, type, request, out);
}

// Fills `header` from the file at `path` with `readHeader` (a decoder's header entry point:
// ReadPngHeader, ReadWebpHeader ...), opened once as a load opens it. Its answer.
[[nodiscard]] inline int ReadFileHeader(HeaderFunction readHeader, const std::string& path, PictureInfo& header)
{
    CPictureSource source(path);
    return readHeader(source, header);
}
