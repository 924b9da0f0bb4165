#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "convert/path_parts.h"
#include "convert/picture_format.h"

// One row of the extension table: a file name extension, the file type it names, the
// decoder that reads that type, and the file dialog filters that list it.
struct ExtensionEntry {
    std::string_view extension;  // lower case, without the dot
    int fileType;                // ImageFileType
    DecodeFunction decode;       // null for a type that is only written
    const char* openFilter;      // the open dialog's filter caption for this row, or null
    const char* saveFilter;      // the save dialog's filter caption for this row, or null
};

namespace extension_detail {

constexpr std::size_t CountExtensions()
{
    std::size_t count = 0;
    for (const PictureFormat& format : kPictureFormats) {
        for (const std::string_view& extension : format.extensions)
            count += extension.empty() ? 0 : 1;
    }
    return count;
}

// The formats' extensions in the open dialog's order. Only the first extension of a format
// with a filter row of its own carries the dialog captions.
template <std::size_t N>
constexpr std::array<ExtensionEntry, N> ExtensionRows()
{
    std::array<ExtensionEntry, N> rows{};
    std::size_t at = 0;
    for (int position = 0; position < static_cast<int>(kPictureFormats.size()); ++position) {
        for (const PictureFormat& format : kPictureFormats) {
            if (format.dialogPosition != position)
                continue;
            for (std::size_t i = 0; i < format.extensions.size() && !format.extensions[i].empty(); ++i) {
                const bool listed = i == 0 && format.filterRow;
                rows[at++] = {format.extensions[i], format.fileType, format.decode,
                              listed ? format.caption : nullptr,
                              listed && format.written ? format.caption : nullptr};
            }
        }
    }
    return rows;
}

}  // namespace extension_detail

// Every extension the program knows, made from the format table. The open and save dialogs
// list the rows that have a filter caption, in this order; the first row of a type gives
// its default extension. A second spelling of a type (jpeg) loads but is not listed. A type
// is readable when its format has a decoder.
inline constexpr auto kExtensionTable = extension_detail::ExtensionRows<extension_detail::CountExtensions()>();

// The rules every row keeps: the open dialog offers only what can be read, a row without
// reader names what the program writes, and each extension is lower case and names one type.
[[nodiscard]] bool ExtensionTableIsConsistent();

// The file type of a readable extension, compared without regard to ASCII case; -1 for
// any other (including "" and the extensions of types without reader).
[[nodiscard]] int TypeFromExtension(const std::string& extension);
// The extension (no dot) of the first row of `type`; "" when no row has it.
[[nodiscard]] std::string_view ExtensionOfType(int type);

// Whether the reader of `type` can run here, as its format's row says: false only for HEIF,
// HEIC and AVIF when libheif cannot be loaded (it is opened on first use); true for any
// other type.
[[nodiscard]] bool ReaderAvailable(int type);
