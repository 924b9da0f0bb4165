#include "image/extension.h"

#include <array>
#include <string_view>

namespace {

struct ExtensionRow {
    std::string_view name;
    int type;
};

// Sorted by name: TypeFromExtension searches it by halves.
constexpr std::array<ExtensionRow, 9> kExtensionTable = {{
    {"AVIF", kFileTypeHeif},
    {"BMP", kFileTypeBmp},
    {"GIF", kFileTypeGif},
    {"HEIC", kFileTypeHeif},
    {"HEIF", kFileTypeHeif},
    {"JPG", kFileTypeJpeg},
    {"PNG", kFileTypePng},
    {"WEBP", kFileTypeWebp},
    {"XPM", kFileTypeXpm},
}};

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Like a case-insensitive strcmp: negative, 0 or positive.
int CompareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const int difference = static_cast<unsigned char>(UpperAscii(a[i]))
                               - static_cast<unsigned char>(UpperAscii(b[i]));
        if (difference != 0)
            return difference;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::string FindExtension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size())
        return {};
    return name.substr(dot + 1);
}

int TypeFromExtension(const std::string& extension)
{
    if (extension.empty())
        return kFileTypeNone;
    std::size_t lo = 0;
    std::size_t hi = kExtensionTable.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const int order = CompareNoCase(kExtensionTable[mid].name, extension);
        if (order == 0)
            return kExtensionTable[mid].type;
        if (order < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return kFileTypeNone;
}
