#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How many first bytes of a file ChooseReadType hands to TypeFromSignature: an image
// database names its type at bytes 60 to 63, and a HEIF file lists its brands from byte 8.
constexpr std::size_t kSignatureBytes = 96;

// The readable file type (ImageFileType) that the first `count` bytes of a file name by
// their magic number: JPEG, PNG, GIF, BMP, WebP, the HEIF family (HEIC, HEIF, AVIF) and our
// image databases ("vIMG" at byte 60); -1 when they name none of these or are too few.
[[nodiscard]] int TypeFromSignature(const std::uint8_t* bytes, std::size_t count);

// The type to read `path` as when its extension names `hint`: the type its first bytes
// name, so that a JPEG saved as photo.png still reads, else `hint`. A hint without reader
// (-1, an unknown extension) is answered as it is, unread, so such a file stays refused;
// so is a file that cannot be opened, which its reader then reports, and anything but a
// regular file (a FIFO or a device is left unread for its reader).
[[nodiscard]] int ChooseReadType(const std::string& path, int hint);
