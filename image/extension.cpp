/*
 * Maps file-name extensions to picture file types and to the factories that build a reader for
 * each type, all through kExtensionTable. FindExtension cuts the extension from a path,
 * TypeFromExtension matches it against the table's lower-case entries ignoring ASCII case, and
 * MakeImageReader calls the factory of the first row with that type. The database reader factory
 * is held in an atomic, so it can be registered or swapped while other threads build readers.
 * ExtensionTableIsConsistent checks the table rules these lookups rely on.
 */
#include "image/extension.h"

#include <atomic>

// The browser page's build decodes nothing itself and gives its own reader factories
// (web/no_file_readers.cpp), so it leaves these and their libraries out.
#ifndef QM_NO_FILE_READERS
#include "image/bmp_image.h"
#include "image/gif_image.h"
#include "image/heif_image.h"
#include "image/jpeg_image.h"
#include "image/png_image.h"
#include "image/webp_image.h"
#else
#include "image/image_impl.h"
#endif

namespace {

// A stored extension must be non-empty, without upper-case ASCII letters (EqualNoCase lowers only
// the other side), dots or path separators: "jpg" passes, "JPG" and ".jpg" fail.
constexpr bool IsLowerCaseExtension(std::string_view extension)
{
    if (extension.empty())
        return false;
    for (const char c : extension) {
        if ((c >= 'A' && c <= 'Z') || c == '.' || c == '/' || c == '\\')
            return false;
    }
    return true;
}

}  // namespace

// Not a static_assert: with the sanitizers on, the compiler will not compare a function's
// address with null in a constant expression.
bool ExtensionTableIsConsistent()
{
    for (std::size_t i = 0; i < kExtensionTable.size(); ++i) {
        const ExtensionEntry& row = kExtensionTable[i];
        if (!IsLowerCaseExtension(row.extension) || row.fileType < 0)
            return false;
        // A row that offers an open filter needs a reader, and every row needs a reader or a save
        // filter.
        if (row.openFilter != nullptr && row.reader == nullptr)
            return false;
        if (row.reader == nullptr && row.saveFilter == nullptr)
            return false;
        // A repeated extension would leave every row after the first unreachable by
        // TypeFromExtension.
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
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `text` is lowered, so "JPG" matches a stored "jpg"; bytes outside A..Z compare as they are.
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

std::atomic<ImageReaderFactory> databaseReader{nullptr};

bool IsSeparator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

}  // namespace

#ifndef QM_NO_FILE_READERS
std::unique_ptr<CImageImpl> MakeBmpReader(const std::string& name)
{
    return std::make_unique<CBmpImage>(name);
}

std::unique_ptr<CImageImpl> MakeJpegReader(const std::string& name)
{
    return std::make_unique<CJpegImage>(name);
}

std::unique_ptr<CImageImpl> MakeGifReader(const std::string& name)
{
    return std::make_unique<CGifImage>(name);
}

std::unique_ptr<CImageImpl> MakePngReader(const std::string& name)
{
    return std::make_unique<CPngImage>(name);
}

std::unique_ptr<CImageImpl> MakeWebpReader(const std::string& name)
{
    return std::make_unique<CWebpImage>(name);
}

std::unique_ptr<CImageImpl> MakeHeifReader(const std::string& name)
{
    return std::make_unique<CHeifImage>(name);
}
#endif

ImageReaderFactory RegisterDatabaseReader(ImageReaderFactory factory)
{
    // Returns the previous factory, so a caller can put it back; null unregisters.
    return databaseReader.exchange(factory);
}

std::unique_ptr<CImageImpl> MakeDatabaseReader(const std::string& name)
{
    const ImageReaderFactory factory = databaseReader.load();
    return factory != nullptr ? factory(name) : nullptr;
}

std::size_t FileNameStart(const std::string& path)
{
    // Gives the index just past the last separator, e.g. 2 for "a/b.png", or 0 when there is none.
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1]))
            return i;
    }
    return 0;
}

std::string FindExtension(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    // A dot in a directory name is not an extension: "dir.v2/file" gives "". "file." also gives
    // "".
    if (dot == std::string::npos || dot < FileNameStart(path))
        return {};
    return path.substr(dot + 1);
}

int TypeFromExtension(const std::string& extension)
{
    for (const ExtensionEntry& row : kExtensionTable) {
        // Save-only rows have no reader and are skipped, so their extensions give no type to open.
        if (row.reader != nullptr && EqualNoCase(row.extension, extension))
            return row.fileType;
    }
    return kFileTypeNone;
}

std::string_view ExtensionOfType(int type)
{
    for (const ExtensionEntry& row : kExtensionTable) {
        if (row.fileType == type)
            return row.extension;
    }
    return {};
}

bool ReaderAvailable(int type)
{
    const PictureFormat* format = FormatOfType(type);
    // A type that FormatOfType does not know counts as available.
    return format == nullptr || format->available();
}

std::unique_ptr<CImageImpl> MakeImageReader(int type, const std::string& name)
{
    for (const ExtensionEntry& row : kExtensionTable) {
        if (row.fileType == type && row.reader != nullptr)
            return row.reader(name);
    }
    return nullptr;
}
