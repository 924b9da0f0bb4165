#pragma once

#include "image/extension.h"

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

// The rows offered in one kind of dialog, in this order, are that dialog's filters; a filter
// index is 1-based over those rows only. JPEG lists only "jpg" although loading takes "jpeg".
inline constexpr std::array<FileTypeEntry, 5> FileTypeTable = {{
    {kFileTypeGif, 1, 0, "GIF files", "gif"},
    {kFileTypeJpeg, 1, 0, "JPEG files", "jpg"},
    {kFileTypePng, 1, 0, "PNG files", "png"},
    {kFileTypeBmp, 1, 0, "BMP files", "bmp"},
    {kFileTypePdb, 0, 1, "PDB files", "pdb"},
}};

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
// The same filters as Qt file-dialog filters, "GIF files (*gif)", in filter-index order.
[[nodiscard]] QStringList BuildNameFilters(int open);
// The text of a dialog title number; "" for a number that has none.
[[nodiscard]] QString LoadTitleString(unsigned id);
