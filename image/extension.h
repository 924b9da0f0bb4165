#pragma once

#include <string>

// ImageFileType values.
constexpr int kFileTypeNone = -1;
constexpr int kFileTypeBmp = 0;
constexpr int kFileTypeJpeg = 1;
constexpr int kFileTypeGif = 2;
constexpr int kFileTypeXpm = 3;
constexpr int kFileTypePng = 4;
constexpr int kFileTypePdb = 5;
constexpr int kFileTypeWebp = 6;
constexpr int kFileTypeHeif = 7;  // HEIF, HEIC and AVIF

// The text after the last '.' of `name`; "" when the name has no '.' or ends with one.
[[nodiscard]] std::string FindExtension(const std::string& name);
// The file type of an extension by the case-insensitive table AVIF, BMP, GIF, HEIC, HEIF,
// JPG, PNG, WEBP, XPM;
// -1 for any other (including "" and "jpeg").
[[nodiscard]] int TypeFromExtension(const std::string& extension);
