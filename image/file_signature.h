#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How many first bytes of a file ChooseReadType hands to TypeFromSignature: an image
// database names its type at bytes 60 to 63 and its first record's place at 78 to 81, and
// a HEIF file lists its brands from byte 8.
constexpr std::size_t kSignatureBytes = 96;

// The readable file type (ImageFileType) that the first `count` bytes of a file name:
// JPEG, PNG, GIF, BMP, WebP and the HEIF family (HEIC, HEIF, AVIF) by their magic numbers,
// our image databases by their header ("vIMG" at byte 60, at least one record, offsets past
// the record list and, when `fileBytes` gives the file's size, inside the file). A
// database's first bytes are its title, which may spell another magic number: a sound
// database header wins over the magic numbers a title can hold, and loses only to a PNG
// whose IHDR chunk follows its signature and a BMP with a plane and bit count after its
// info header size. -1 when they name none of these or are too few.
[[nodiscard]] int TypeFromSignature(const std::uint8_t* bytes, std::size_t count, std::int64_t fileBytes = -1);

// The type to read `path` as when its extension names `hint`: the type its first bytes
// name, so that a JPEG saved as photo.png still reads, else `hint`. A hint without reader
// (-1, an unknown extension) is answered as it is, unread, so such a file stays refused;
// so is a file that cannot be opened, which its reader then reports, and anything but a
// regular file: the path is opened once without waiting (OpenRegularFile), checked on that
// descriptor and read through it, so a FIFO or a device is neither waited on nor read.
[[nodiscard]] int ChooseReadType(const std::string& path, int hint);
