/*
 * Checks the rules the extension table must keep and answers lookups on it; each lookup scans the
 * rows in table order, so the first matching row decides.
 */
#include "convert/extension.h"

// Not a static_assert: with the sanitizers on, the compiler will not compare a function's
// address with null in a constant expression.
bool ExtensionTableIsConsistent()
{
    for (std::size_t i = 0; i < kExtensionTable.size(); ++i) {
        const ExtensionEntry& row = kExtensionTable[i];
        if (!IsLowerCaseExtension(row.extension) || row.fileType < 0)
            return false;
        // A row the open dialog lists must have a decoder.
        if (row.openFilter != nullptr && row.decode == nullptr)
            return false;
        // A row must be readable or offered for saving.
        if (row.decode == nullptr && row.saveFilter == nullptr)
            return false;
        // Each row is compared only with the rows before it, so a repeated extension fails at its
        // second row.
        for (std::size_t j = 0; j < i; ++j) {
            if (kExtensionTable[j].extension == row.extension)
                return false;
        }
    }
    return true;
}

namespace {

char LowerAscii(char c)
{
    // Only ASCII A-Z are folded; every other byte passes unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view lowerCase, std::string_view text)
{
    if (lowerCase.size() != text.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (LowerAscii(text[i]) != lowerCase[i])
            return false;
    }
    return true;
}

}  // namespace

int TypeFromExtension(const std::string& extension)
{
    for (const ExtensionEntry& row : kExtensionTable) {
        // Rows without a decoder never match, so extensions of write-only types give
        // kFileTypeNone.
        if (row.decode != nullptr && EqualNoCase(row.extension, extension))
            return row.fileType;
    }
    return kFileTypeNone;
}

std::string_view ExtensionOfType(int type)
{
    for (const ExtensionEntry& row : kExtensionTable) {
        // Any row counts here, readable or not, so a write-only type still has an extension.
        if (row.fileType == type)
            return row.extension;
    }
    return {};
}

bool ReaderAvailable(int type)
{
    const PictureFormat* format = FormatOfType(type);
    // A type with no format row counts as available.
    return format == nullptr || format->available();
}
