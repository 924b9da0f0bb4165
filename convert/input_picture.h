#pragma once

#include <string>

#include "convert/convert_options.h"
#include "image/image_impl.h"

class CImageObject;

// The picture type the dialog reads a file as, from the extension of its file name by the
// extension table (any ASCII case; jpg and jpeg 1, gif 2, png 4, bmp 0, pdb 5, webp 6, heic,
// heif and avif 7); -1 for no extension or one without reader, which the dialog does not open.
[[nodiscard]] int InputTypeFromPath(const std::string& path);

// Loads `path` into `image` by the reader its extension names; an image database gives its
// first image record as gray levels (see convert/database_decoder.h). kRead, kPartial (a
// picture whose file ended early, its missing pixels 0) or kFailed (an unknown extension,
// an unreadable file or a picture without pixels).
[[nodiscard]] ReadResult ReadInputImage(const std::string& path, CImageObject& image);
