#pragma once

#include <cstdint>
#include <string>

#include "image/image_impl.h"

struct ImageRecord;
struct PictureInfo;

// Reads our own image databases as pictures: the first record, of any depth and
// compression the converter writes, becomes an 8-bit gray picture (colour type 4) as wide
// as the record's padded width. Asked for a smaller size (SetLoadSize), it gives a picture
// reduced by whole factors to between two and four times that size, each pixel a mean in
// linear light of at most 4 x 4 record pixels of its block, so a thumbnail of a record of
// a hundred megapixels costs no more than one of its own size. It lives with the record decoder it stands on; the image
// layer reaches it through the factory that EnableDatabaseInput registers.
class CPdbImage : public CImageFile {
public:
    using CImageFile::CImageFile;
    // 1 when the picture was read; 0 with the picture empty for anything ReadDatabaseImage
    // refuses, or memory that cannot be had.
    [[nodiscard]] int ReadImage(const std::string& name) override;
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

// Reads the database at `path` once, only when it is a regular file of at most
// kMaxImageDatabaseFileBytes (sized before it is read), and decodes its first record in
// place into `record`, with the checks that decode makes and the picture limits of the
// readers (image/image_limits.h), which are applied to the record header before any
// pixels are expanded. After kUnsupportedRecord `record` holds the header as stored (see
// ReadImageRecordFields), so the caller can name the code.
[[nodiscard]] DatabaseImageResult ReadDatabaseImage(const std::string& path, ImageRecord& record);
// The text (convert/messages.h) that tells a user why the database was not read; null for
// kRead.
[[nodiscard]] const char* DatabaseImageFailureText(DatabaseImageResult result);
// The size of the picture CPdbImage makes, from the container and the record header alone.
// 1 with `info` filled; 0 for a file that is not an image database with a usable header.
[[nodiscard]] int ReadDatabaseImageInfo(const std::string& path, PictureInfo& info);

// The gray (0..255) a viewer shows for a stored value of `bits` bits: 0 is white (255),
// the highest value black (0), evenly spaced between.
[[nodiscard]] std::uint8_t DatabaseGray(int value, int bits);

// Makes image databases loadable through the extension table and ReadPictureInfo. Every
// entry point of this layer that loads a picture or reads its header (LoadPictureFor first
// of all) calls it before anything else, so a front end that goes through conversion.h
// has nothing to set up; only one that asks ReadPictureInfo itself calls it first. Cheap
// after the first call, safe from any thread.
void EnableDatabaseInput();
