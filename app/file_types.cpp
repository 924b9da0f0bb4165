#include "app/file_types.h"

#include <cstddef>

namespace {

bool IsOffered(const FileTypeEntry& entry, int open)
{
    return open ? entry.bOpen != 0 : entry.bSave != 0;
}

}  // namespace

int TypeToFilterIndex(int type, int open)
{
    int position = 0;
    for (const FileTypeEntry& entry : FileTypeTable) {
        if (!IsOffered(entry, open))
            continue;
        if (entry.nType == type)
            return position;
        ++position;
    }
    return -1;
}

int FilterIndexToType(int position, int open)
{
    if (position < 0)
        return -1;
    int current = 0;
    for (const FileTypeEntry& entry : FileTypeTable) {
        if (!IsOffered(entry, open))
            continue;
        if (current == position)
            return entry.nType;
        ++current;
    }
    return -1;
}

std::string DefaultExtensionOf(int type)
{
    for (const FileTypeEntry& entry : FileTypeTable) {
        if (entry.nType == type)
            return entry.pszExtension;
    }
    return {};
}

std::string BuildFilterString(int open)
{
    std::string filters;
    for (const FileTypeEntry& entry : FileTypeTable) {
        if (!IsOffered(entry, open))
            continue;
        filters += entry.pszDescription;
        filters += '\0';
        filters += '*';
        filters += entry.pszExtension;
        filters += '\0';
    }
    return filters;
}

QStringList BuildNameFilters(int open)
{
    // Read back from the zero-separated list, so both forms always offer the same filters.
    const std::string list = BuildFilterString(open);
    QStringList filters;
    std::size_t start = 0;
    while (start < list.size()) {
        const std::size_t descriptionEnd = list.find('\0', start);
        const std::size_t patternEnd = list.find('\0', descriptionEnd + 1);
        const QString description = QString::fromStdString(list.substr(start, descriptionEnd - start));
        const QString pattern =
            QString::fromStdString(list.substr(descriptionEnd + 1, patternEnd - descriptionEnd - 1));
        filters.append(description + QStringLiteral(" (") + pattern + QLatin1Char(')'));
        start = patternEnd + 1;
    }
    return filters;
}

QString LoadTitleString(unsigned id)
{
    switch (id) {
    case kTitleInputBitmap:
        return QStringLiteral("Input Bitmap");
    case kTitleOutputDatabase:
        return QStringLiteral("Output Database");
    default:
        return {};
    }
}
