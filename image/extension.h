#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class CImageImpl;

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

// A fresh, empty implementation that reads one file type; `name` is the file it will read.
using ImageReaderFactory = std::unique_ptr<CImageImpl> (*)(const std::string& name);

[[nodiscard]] std::unique_ptr<CImageImpl> MakeBmpReader(const std::string& name);
[[nodiscard]] std::unique_ptr<CImageImpl> MakeJpegReader(const std::string& name);
[[nodiscard]] std::unique_ptr<CImageImpl> MakeGifReader(const std::string& name);
[[nodiscard]] std::unique_ptr<CImageImpl> MakePngReader(const std::string& name);
[[nodiscard]] std::unique_ptr<CImageImpl> MakeWebpReader(const std::string& name);
[[nodiscard]] std::unique_ptr<CImageImpl> MakeHeifReader(const std::string& name);
// The reader of our own image databases stands on the record decoder in the conversion
// layer, which this layer cannot reach: that layer registers its factory here before its
// first load. Until then (and for a null factory) MakeDatabaseReader answers null, so a
// database does not load. Answers the factory it replaces. Safe to call from any thread.
ImageReaderFactory RegisterDatabaseReader(ImageReaderFactory factory);
[[nodiscard]] std::unique_ptr<CImageImpl> MakeDatabaseReader(const std::string& name);

// One row of the extension table: a file name extension, the file type it names, the
// reader of that type and the file dialog filters that list it.
struct ExtensionEntry {
    std::string_view extension;  // lower case, without the dot
    int fileType;                // ImageFileType
    ImageReaderFactory reader;   // null for a type that is only written
    const char* openFilter;      // the open dialog's filter caption for this row, or null
    const char* saveFilter;      // the save dialog's filter caption for this row, or null
};

// Every extension the program knows. The open and save dialogs list the rows that have a
// filter caption, in this order; the first row of a type gives its default extension.
// A second spelling of a type (jpeg) loads but is not listed. A type is readable when its
// rows have a reader; a new reader adds its row here.
inline constexpr std::array<ExtensionEntry, 10> kExtensionTable = {{
    {"gif", kFileTypeGif, &MakeGifReader, "GIF files", nullptr},
    {"jpg", kFileTypeJpeg, &MakeJpegReader, "JPEG files", nullptr},
    {"jpeg", kFileTypeJpeg, &MakeJpegReader, nullptr, nullptr},
    {"png", kFileTypePng, &MakePngReader, "PNG files", nullptr},
    {"bmp", kFileTypeBmp, &MakeBmpReader, "BMP files", nullptr},
    {"pdb", kFileTypePdb, &MakeDatabaseReader, "PDB files", "PDB files"},
    {"webp", kFileTypeWebp, &MakeWebpReader, nullptr, nullptr},
    {"heic", kFileTypeHeif, &MakeHeifReader, nullptr, nullptr},
    {"heif", kFileTypeHeif, &MakeHeifReader, nullptr, nullptr},
    {"avif", kFileTypeHeif, &MakeHeifReader, nullptr, nullptr},
}};

// The rules every row keeps: the open dialog offers only what can be read, a row without
// reader names what the program writes, and each extension is lower case and names one type.
[[nodiscard]] bool ExtensionTableIsConsistent();

// The text after the last '.' of the file name of `path` (after the last '/', and on
// Windows '\'); "" when the file name has no '.' or ends with one. A '.' in a folder name
// never counts.
[[nodiscard]] std::string FindExtension(const std::string& path);
// Where the file name of `path` starts: after the last '/' (and, on Windows, '\').
[[nodiscard]] std::size_t FileNameStart(const std::string& path);
// The file type of a readable extension, compared without regard to ASCII case; -1 for
// any other (including "" and the extensions of types without reader).
[[nodiscard]] int TypeFromExtension(const std::string& extension);
// The extension (no dot) of the first row of `type`; "" when no row has it.
[[nodiscard]] std::string_view ExtensionOfType(int type);
// A fresh implementation of the kind that reads `type`, or null for a type without reader.
[[nodiscard]] std::unique_ptr<CImageImpl> MakeImageReader(int type, const std::string& name);

// Whether the reader of `type` can run here: false only for HEIF, HEIC and AVIF when
// libheif cannot be loaded (it is opened on first use); true for any other type.
[[nodiscard]] bool ReaderAvailable(int type);
