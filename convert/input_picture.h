#pragma once

#include <string>

// The picture type the dialog reads a file as, from the extension of its file name by the
// extension table (any ASCII case; jpg and jpeg 1, gif 2, png 4, bmp 0, pdb 5, webp 6, heic,
// heif and avif 7); -1 for no extension or one without reader, which the dialog does not open.
[[nodiscard]] int InputTypeFromPath(const std::string& path);
