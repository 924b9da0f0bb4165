#pragma once

#include <array>
#include <string>
#include <string_view>

#include "convert/database_decoder.h"
#include "image/bmp_decoder.h"
#include "image/file_signature.h"
#include "image/gif_decoder.h"
#include "image/heif_decoder.h"
#include "image/jpeg_decoder.h"
#include "image/png_decoder.h"
#include "image/webp_decoder.h"

// ImageFileType values. The numbers are stored and compared by callers: a new type takes
// a new number.
constexpr int kFileTypeNone = -1;
constexpr int kFileTypeBmp = 0;
constexpr int kFileTypeJpeg = 1;
constexpr int kFileTypeGif = 2;
constexpr int kFileTypeXpm = 3;
constexpr int kFileTypePng = 4;
constexpr int kFileTypePdb = 5;
constexpr int kFileTypeWebp = 6;
constexpr int kFileTypeHeif = 7;  // HEIF, HEIC and AVIF

// Whether a format's reader can run here.
using FormatAvailability = bool (*)();
// Every format but HEIF reads with what the programs link.
[[nodiscard]] bool AlwaysAvailable();


constexpr std::size_t kMaxFormatExtensions = 3;
constexpr std::size_t kMaxFormatMimeTypes = 3;

// One format the program reads or writes: everything a front end says about it.
struct PictureFormat {
    std::string_view name;  // as the tool's usage names it
    int fileType;           // ImageFileType
    // Lower case, without the dot; the first is the format's default. Unused slots are "".
    std::array<std::string_view, kMaxFormatExtensions> extensions;
    // The desktop's types for it, as the desktop entry declares them. Unused slots are "".
    std::array<std::string_view, kMaxFormatMimeTypes> mimeTypes;
    const char* caption;    // the file dialogs' filter caption
    // The open dialog lists its filters in this order. A format with a filter row of its own
    // is listed under its first extension alone, the others after them under all theirs.
    int dialogPosition;
    bool filterRow;
    // The program writes this format: the save dialog offers it, and the thumbnailer entry
    // claims it (the desktop thumbnails the formats it only reads by itself).
    bool written;
    // The decoder's entry points; all three null for a format that is only written.
    SniffFunction sniff;
    HeaderFunction readHeader;
    DecodeFunction decode;
    FormatAvailability available;
};

// Every format the program knows, pictures first and our own database last, as the
// usage texts, the shell completion and the desktop entry list them. This is the only
// list of formats: the extension table, the dialog's filters, the page's accept list and
// the desktop's files are made from it, and a file is read by the decoder its row names.
inline constexpr std::array<PictureFormat, 7> kPictureFormats = {{
    {"BMP", kFileTypeBmp, {"bmp"}, {"image/bmp"}, "BMP files", 3, true, false, &SniffBmp, &ReadBmpHeader,
     &DecodeBmp, &AlwaysAvailable},
    {"JPEG", kFileTypeJpeg, {"jpg", "jpeg"}, {"image/jpeg"}, "JPEG files", 1, true, false, &SniffJpeg,
     &ReadJpegHeader, &DecodeJpeg, &AlwaysAvailable},
    {"GIF", kFileTypeGif, {"gif"}, {"image/gif"}, "GIF files", 0, true, false, &SniffGif, &ReadGifHeader,
     &DecodeGif, &AlwaysAvailable},
    {"PNG", kFileTypePng, {"png"}, {"image/png"}, "PNG files", 2, true, false, &SniffPng, &ReadPngHeader,
     &DecodePng, &AlwaysAvailable},
    {"WebP", kFileTypeWebp, {"webp"}, {"image/webp"}, "WebP files", 5, false, false, &SniffWebp, &ReadWebpHeader,
     &DecodeWebp, &AlwaysAvailable},
    {"HEIF", kFileTypeHeif, {"heic", "heif", "avif"}, {"image/heif", "image/heic", "image/avif"}, "HEIF files", 6,
     false, false, &SniffHeif, &ReadHeifHeader, &DecodeHeif, &HeifLibraryLoads},
    {"image database", kFileTypePdb, {"pdb"}, {"image/x-palm-image-database"}, "PDB files", 4, true, true,
     &SniffDatabase, &ReadDatabaseHeader, &DecodeDatabase, &AlwaysAvailable},
}};

// Which formats a list names.
enum class FormatSet {
    kAll,       // every format, in the table's order
    kPictures,  // the formats only read
    kWritten,   // the formats the program writes
};

// The extensions of the formats of `which`, each after `prefix`, between `separator`s:
// JoinExtensions(FormatSet::kPictures, ".", ", ") is ".bmp, .jpg, .jpeg, ...".
[[nodiscard]] std::string JoinExtensions(FormatSet which, std::string_view prefix, std::string_view separator);
// The names of the formats of `which`, between `separator`s.
[[nodiscard]] std::string JoinFormatNames(FormatSet which, std::string_view separator);
// The MIME types of the formats of `which`, each followed by `terminator` (a desktop
// file's list ends each type with ';').
[[nodiscard]] std::string JoinMimeTypes(FormatSet which, std::string_view terminator);
// Whether `extension` can stand in a table row: not empty, no upper case letter to
// compare case-blind against, and no '.' or path separator to split a file name at.
[[nodiscard]] bool IsLowerCaseExtension(std::string_view extension);
// The format of `type`; null for a type no row has.
[[nodiscard]] const PictureFormat* FormatOfType(int type);
// The rules every row keeps: extensions lower case and each in one row, a default
// extension and a caption for every row, dialog positions 0..N-1 each once, the decoder's
// entry points for what is only read, and something that says whether it is available.
[[nodiscard]] bool FormatTableIsConsistent();
