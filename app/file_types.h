#pragma once

#include "convert/extension.h"

#include <array>
#include <string>

#include <QString>
#include <QStringList>

// One row of the file-type table behind the open and save dialogs.
struct FileTypeEntry {
    int nType;                   // ImageFileType of the row
    int bOpen;                   // 1: offered in the open dialog
    int bSave;                   // 1: offered in the save dialog
    const char* pszDescription;  // the filter's description
    const char* pszExtension;    // without a dot
};

namespace file_types_detail {

constexpr bool IsListed(const ExtensionEntry& row)
{
    return row.openFilter != nullptr || row.saveFilter != nullptr;
}

constexpr std::size_t CountListed()
{
    std::size_t count = 0;
    for (const ExtensionEntry& row : kExtensionTable)
        count += IsListed(row) ? 1 : 0;
    return count;
}

template <std::size_t N>
constexpr std::array<FileTypeEntry, N> ListedRows()
{
    std::array<FileTypeEntry, N> rows{};
    std::size_t at = 0;
    for (const ExtensionEntry& row : kExtensionTable) {
        if (!IsListed(row))
            continue;
        // The table's extensions are literals, so their text ends in a zero byte.
        rows[at++] = {row.fileType, row.openFilter != nullptr ? 1 : 0, row.saveFilter != nullptr ? 1 : 0,
                      row.openFilter != nullptr ? row.openFilter : row.saveFilter, row.extension.data()};
    }
    return rows;
}

}  // namespace file_types_detail

// The rows of the extension table that a file dialog lists, in its order. The rows offered
// in one kind of dialog are that dialog's filters; a filter index is 1-based over those rows
// only. JPEG lists only "jpg" although loading takes "jpeg".
inline constexpr auto FileTypeTable = file_types_detail::ListedRows<file_types_detail::CountListed()>();

// Titles of the two file dialogs, by their string number.
constexpr unsigned kTitleInputBitmap = 1;
constexpr unsigned kTitleOutputDatabase = 2;

// 0-based position of the first row of `type` among the rows offered for opening (open 1) or
// saving (open 0); -1 when there is none.
[[nodiscard]] int TypeToFilterIndex(int type, int open);
// nType of the row at 0-based `position` among the rows offered for that kind of dialog;
// -1 when the position lies outside them.
[[nodiscard]] int FilterIndexToType(int position, int open);
// Extension (no dot) of the first row of `type` in the whole table; "" when no row has it.
[[nodiscard]] std::string DefaultExtensionOf(int type);
// For each offered row: description, a zero byte, "*" + extension, a zero byte. The string's
// own terminating zero (data()[size()]) closes the list with the double zero byte.
[[nodiscard]] std::string BuildFilterString(int open);
// The file dialog's filters. Saving: the rows of BuildFilterString as "PDB files (*pdb)".
// Opening: "All pictures (*.gif *.jpg ...)", every extension that loads, first; then the
// rows of BuildFilterString; then one filter for each type that loads but has no row there
// ("WebP files (*.webp)", "HEIF files (*.heic *.heif *.avif)"). A filter index is 1-based
// over this list.
[[nodiscard]] QStringList BuildNameFilters(int open);
// The type of the filter at 0-based `position` of BuildNameFilters(open); -1 for "All
// pictures" and for a position outside the list.
[[nodiscard]] int NameFilterToType(int position, int open);
// The 0-based position in BuildNameFilters(open) of the first filter of `type` that is not
// "All pictures"; -1 when there is none.
[[nodiscard]] int TypeToNameFilter(int type, int open);
// The text of a dialog title number; "" for a number that has none.
[[nodiscard]] QString LoadTitleString(unsigned id);
