#pragma once

#include <cstdint>
#include <span>

#include "image/picture_decoder.h"
#include "image/picture_reader.h"

class CPictureSource;
struct ImageRecord;

// Reads our own image databases as pictures: the first record, of any depth and
// compression the converter writes, becomes an 8-bit gray picture (colour type 4) as wide
// as the record's padded width. Asked for a smaller size (SetLoadSize), it gives a picture
// reduced by whole factors to between two and four times that size, each pixel a mean in
// linear light of at most 4 x 4 record pixels of its block, so a thumbnail of a record of
// a hundred megapixels costs no more than one of its own size. It lives with the record
// codecs it stands on, which the database writer shares.
class CPdbImage : public CPictureReader {
public:
    // 1 when the picture was read; 0 with the picture empty for anything ReadDatabaseImage
    // refuses, or memory that cannot be had.
    [[nodiscard]] int Read(CPictureSource& source);
};

// Why an image database could not be read, in the order the checks are made.
enum class DatabaseImageResult {
    kRead,
    kUnreadable,     // the file cannot be opened or read
    kNotRegular,     // a FIFO, a device, a socket or a folder, never opened for reading
    kFileTooLarge,   // larger than kMaxImageDatabaseFileBytes, refused before it is read
    kNotDatabase,    // the container is not sound, or holds no record
    kWrongType,      // a sound database of another kind than "vIMG"
    kDamagedRecord,  // the first record is not an image record, or its pixels do not decode
    kUnsupportedRecord,  // the first record's type or compression code is one we do not read
    kTooLarge,       // the record claims more pixels than a picture may have
};

// Reads the database `source` once, only when it is a regular file of at most
// kMaxImageDatabaseFileBytes (sized before it is read), and decodes its first record in
// place into `record`, with the checks that decode makes and the picture limits of the
// readers (image/image_limits.h), which are applied to the record header before any
// pixels are expanded. After kUnsupportedRecord `record` holds the header as stored (see
// ReadImageRecordFields), so the caller can name the code.
[[nodiscard]] DatabaseImageResult ReadDatabaseImage(CPictureSource& source, ImageRecord& record);
// The text (convert/messages.h) that tells a user why the database was not read; null for
// kRead.
[[nodiscard]] const char* DatabaseImageFailureText(DatabaseImageResult result);

// An image database, known by its header rather than by its first bytes, which are its
// title: the type at byte 60, at least one record, a record list that ends inside the
// file, and the first record and the optional blocks after that list and inside the file.
// Any creator is taken, since other writers of this kind of database sign with their own.
// A header when it is one; it wins over the magic numbers a title can spell.
[[nodiscard]] SniffMatch SniffDatabase(std::span<const std::uint8_t> first, std::int64_t fileBytes);
// The size of the picture CPdbImage makes, from the container and the record header alone.
[[nodiscard]] int ReadDatabaseHeader(CPictureSource& source, PictureInfo& header);
// A CPdbImage read at the request's size.
[[nodiscard]] ReadResult DecodeDatabase(CPictureSource& source, const PictureInfo& header, const LoadRequest& request,
                                        CImageObject& out);

// The gray (0..255) a viewer shows for a stored value of `bits` bits: 0 is white (255),
// the highest value black (0), evenly spaced between.
[[nodiscard]] std::uint8_t DatabaseGray(int value, int bits);
