#pragma once

#include <string>

#include "image/picture_source.h"

// Reads the file at `path` with `reader` (a format's reader: CBmpImage, CPngImage ...),
// opened once as a load opens it. The reader's answer.
template <typename Reader>
[[nodiscard]] int ReadFile(Reader& reader, const std::string& path)
{
    CPictureSource source(path);
    return reader.Read(source);
}
