#include "app/file_types.h"

#include <cstddef>
#include <vector>

namespace {

// A type that loads but has no row of their own among the open filters, with the caption
// of its format; its patterns are every extension of that type.
struct ExtraOpenFilter {
    int type;
    const char* caption;
};

QString PatternsOf(int type)
{
    QStringList patterns;
    for (const ExtensionEntry& row : kExtensionTable) {
        if (row.readable && (type < 0 || row.fileType == type))
            patterns.append(QStringLiteral("*.") + QString::fromLatin1(row.extension.data(), row.extension.size()));
    }
    return patterns.join(QLatin1Char(' '));
}

// The extra filters, in the dialog's order of the format table: the formats that load
// without an open row of their own.
std::vector<ExtraOpenFilter> ExtraFilters()
{
    std::vector<ExtraOpenFilter> extras;
    for (int position = 0; position < static_cast<int>(kPictureFormats.size()); ++position) {
        for (const PictureFormat& format : kPictureFormats) {
            if (format.dialogPosition == position && TypeToFilterIndex(format.fileType, 1) == -1 &&
                !PatternsOf(format.fileType).isEmpty())
                extras.push_back({format.fileType, format.caption});
        }
    }
    return extras;
}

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
    if (open)
        filters.append(QStringLiteral("All pictures (") + PatternsOf(-1) + QLatin1Char(')'));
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
    if (open) {
        for (const ExtraOpenFilter& extra : ExtraFilters())
            filters.append(QString::fromLatin1(extra.caption) + QStringLiteral(" (") + PatternsOf(extra.type) +
                           QLatin1Char(')'));
    }
    return filters;
}

int NameFilterToType(int position, int open)
{
    if (!open)
        return FilterIndexToType(position, 0);
    if (position <= 0)
        return -1;
    const int rows = static_cast<int>(BuildNameFilters(1).size()) - 1 - static_cast<int>(ExtraFilters().size());
    if (position <= rows)
        return FilterIndexToType(position - 1, 1);
    const std::vector<ExtraOpenFilter> extras = ExtraFilters();
    const auto extra = static_cast<std::size_t>(position - 1 - rows);
    return extra < extras.size() ? extras[extra].type : -1;
}

int TypeToNameFilter(int type, int open)
{
    const QStringList filters = BuildNameFilters(open);
    for (int position = open ? 1 : 0; position < filters.size(); ++position) {
        if (NameFilterToType(position, open) == type)
            return position;
    }
    return -1;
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
