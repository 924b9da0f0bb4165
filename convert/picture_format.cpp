/*
 * Builds the front ends' lists of extensions, names and MIME types from kPictureFormats, and
 * checks the rules its rows must keep. Every list walks the table in its own order and keeps only
 * the rows InSet admits for the chosen FormatSet. Join skips the empty slots that pad each row's
 * arrays.
 */
#include "convert/picture_format.h"

namespace {

bool InSet(const PictureFormat& format, FormatSet which)
{
    switch (which) {
    case FormatSet::kAll:
        return true;
    case FormatSet::kPictures:
        return !format.written;
    case FormatSet::kWritten:
        return format.written;
    }
    // Reached only for a value outside the enum's three.
    return false;
}

// `items` of every format of `which`, each after `prefix` and followed by `after`; the
// last one's `after` is left off unless `closeLast`.
template <std::size_t N>
std::string Join(FormatSet which, std::array<std::string_view, N> PictureFormat::*items, std::string_view prefix,
                 std::string_view after, bool closeLast)
{
    std::string list;
    for (const PictureFormat& format : kPictureFormats) {
        if (!InSet(format, which))
            continue;
        for (const std::string_view item : format.*items) {
            if (item.empty())
                continue;
            // Without closeLast the separator goes before every item but the first, as in ".bmp,
            // .jpg". With it, `after` follows every item, as in "image/bmp;image/jpeg;".
            if (!list.empty() && !closeLast)
                list += after;
            list += prefix;
            list += item;
            if (closeLast)
                list += after;
        }
    }
    return list;
}

}  // namespace

bool AlwaysAvailable()
{
    return true;
}

std::string JoinExtensions(FormatSet which, std::string_view prefix, std::string_view separator)
{
    return Join(which, &PictureFormat::extensions, prefix, separator, false);
}

std::string JoinFormatNames(FormatSet which, std::string_view separator)
{
    std::string list;
    for (const PictureFormat& format : kPictureFormats) {
        if (!InSet(format, which))
            continue;
        if (!list.empty())
            list += separator;
        list += format.name;
    }
    return list;
}

std::string JoinMimeTypes(FormatSet which, std::string_view terminator)
{
    return Join(which, &PictureFormat::mimeTypes, "", terminator, true);
}

bool IsLowerCaseExtension(std::string_view extension)
{
    if (extension.empty())
        return false;
    for (const char c : extension) {
        if ((c >= 'A' && c <= 'Z') || c == '.' || c == '/' || c == '\\')
            return false;
    }
    return true;
}

// Returns the first row of that type; in a table that passes FormatTableIsConsistent, fileType is
// unique.
const PictureFormat* FormatOfType(int type)
{
    for (const PictureFormat& format : kPictureFormats) {
        if (format.fileType == type)
            return &format;
    }
    return nullptr;
}

// Not a static_assert: with the sanitizers on, the compiler will not compare a function's
// address with null in a constant expression.
bool FormatTableIsConsistent()
{
    // seenAt counts how often each dialog position is taken, so a second row at the same position
    // fails.
    std::array<int, kPictureFormats.size()> seenAt{};
    for (std::size_t i = 0; i < kPictureFormats.size(); ++i) {
        const PictureFormat& format = kPictureFormats[i];
        if (format.name.empty() || format.caption == nullptr || format.fileType < 0 ||
            format.extensions[0].empty() || format.mimeTypes[0].empty() || format.available == nullptr)
            return false;
        // Only a row the program writes may lack the decoder's entry points.
        if ((format.sniff == nullptr || format.readHeader == nullptr || format.decode == nullptr) && !format.written)
            return false;
        if (format.dialogPosition < 0 || format.dialogPosition >= static_cast<int>(kPictureFormats.size()) ||
            seenAt[static_cast<std::size_t>(format.dialogPosition)]++ != 0)
            return false;
        // Compares with earlier rows only, so each pair of equal file types is caught once.
        for (std::size_t j = 0; j < i; ++j) {
            if (kPictureFormats[j].fileType == format.fileType)
                return false;
        }
        for (std::size_t e = 0; e < format.extensions.size(); ++e) {
            const std::string_view extension = format.extensions[e];
            if (extension.empty())
                continue;
            // A gap would end the list early for every caller that stops at the first "".
            if (!IsLowerCaseExtension(extension) || format.extensions[e - (e > 0 ? 1 : 0)].empty())
                return false;
            for (const PictureFormat& other : kPictureFormats) {
                for (std::size_t k = 0; k < other.extensions.size(); ++k) {
                    // Any match other than this very slot is a duplicate, in this row or another,
                    // so each extension names one format.
                    if (other.extensions[k] == extension && (&other != &format || k != e))
                        return false;
                }
            }
        }
    }
    return true;
}
