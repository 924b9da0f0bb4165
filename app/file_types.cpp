/*
 * Builds the file dialogs' name filters from the format table and maps between a filter's position
 * and the file type it names. Every public lookup calls Filters again, which sorts the table by
 * dialog position and rebuilds the same list for the given mode, so a position means the same row
 * in BuildNameFilters, NameFilterToType and TypeToNameFilter. Only the open dialog has the "All
 * pictures" row, and its type -1 is never matched by TypeToNameFilter.
 */
#include "app/file_types.h"

#include <algorithm>
#include <vector>

#include "convert/picture_format.h"

namespace {

// One filter of a dialog and the type it names; -1 for "All pictures".
struct NameFilter {
    QString text;
    int type;
};

// The formats in the order the open dialog lists them.
std::vector<const PictureFormat*> InDialogOrder()
{
    std::vector<const PictureFormat*> formats;
    for (const PictureFormat& format : kPictureFormats)
        formats.push_back(&format);
    // Listing follows dialogPosition ascending, not the order of the table itself.
    std::sort(formats.begin(), formats.end(), [](const PictureFormat* a, const PictureFormat* b) {
        return a->dialogPosition < b->dialogPosition;
    });
    return formats;
}

QString Extension(std::string_view extension)
{
    return QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size()));
}

// "*.ext" for every extension that loads, of `format` or (null) of every format.
QString PatternsOf(const PictureFormat* only)
{
    QStringList patterns;
    for (const PictureFormat* format : InDialogOrder()) {
        // Formats without a decoder are left out, since nothing of theirs can be opened; a
        // non-null `only` narrows the list to that one format.
        if (format->decode == nullptr || (only != nullptr && format != only))
            continue;
        for (const std::string_view extension : format->extensions) {
            // Empty extensions are skipped so that no bare "*." pattern appears; a format with
            // "jpg" and "jpeg" gives "*.jpg *.jpeg".
            if (!extension.empty())
                patterns.append(QStringLiteral("*.") + Extension(extension));
        }
    }
    return patterns.join(QLatin1Char(' '));
}

QString Captioned(const PictureFormat& format, const QString& patterns)
{
    return QString::fromLatin1(format.caption) + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

std::vector<NameFilter> Filters(QFileDialog::AcceptMode mode)
{
    const bool open = mode == QFileDialog::AcceptOpen;
    const std::vector<const PictureFormat*> formats = InDialogOrder();
    std::vector<NameFilter> filters;
    if (open)
        filters.push_back({QStringLiteral("All pictures (") + PatternsOf(nullptr) + QLatin1Char(')'), -1});
    // A format's own row names its first extension alone, without the dot, as the lists
    // of the first releases did; people know these captions.
    for (const PictureFormat* format : formats) {
        // Opening lists every format that has a row of its own, saving only those that are also
        // written; the row reads e.g. "Caption (*jpg)".
        if (format->filterRow && (open || format->written))
            filters.push_back({Captioned(*format, QLatin1Char('*') + Extension(format->extensions[0])),
                               format->fileType});
    }
    // Formats without a row of their own follow, and only when they load, captioned with all their
    // loading extensions.
    if (open) {
        for (const PictureFormat* format : formats) {
            if (!format->filterRow && format->decode != nullptr)
                filters.push_back({Captioned(*format, PatternsOf(format)), format->fileType});
        }
    }
    return filters;
}

}  // namespace

QStringList BuildNameFilters(QFileDialog::AcceptMode mode)
{
    QStringList texts;
    for (const NameFilter& filter : Filters(mode))
        texts.append(filter.text);
    return texts;
}

int NameFilterToType(int position, QFileDialog::AcceptMode mode)
{
    const std::vector<NameFilter> filters = Filters(mode);
    // A position outside the list gives -1, the same answer as "All pictures".
    if (position < 0 || position >= static_cast<int>(filters.size()))
        return -1;
    return filters[static_cast<std::size_t>(position)].type;
}

int TypeToNameFilter(int type, QFileDialog::AcceptMode mode)
{
    if (type < 0)
        return -1;
    const std::vector<NameFilter> filters = Filters(mode);
    // The first matching row wins, so a type with several rows maps to the earliest position.
    for (std::size_t i = 0; i < filters.size(); ++i) {
        if (filters[i].type == type)
            return static_cast<int>(i);
    }
    return -1;
}

std::string DefaultExtensionOf(int type)
{
    const PictureFormat* format = FormatOfType(type);
    // Unknown types and formats without a row of their own propose no suffix.
    if (format == nullptr || !format->filterRow)
        return {};
    return std::string(format->extensions[0]);
}

QString InputDialogTitle()
{
    return QStringLiteral("Choose Pictures to Convert");
}

QString OutputDialogTitle()
{
    return QStringLiteral("Save the Image Database As");
}
