/*
 * Checks the picture format table against the functions built on it. Each row must be found by its
 * file type, and the extension rows derived from it must keep the open dialog's order and
 * captions. The joined extension, name and MIME lists must follow each format set in table order.
 * Lists are compared as whole strings, so any reordering of the table shows up here.
 */
#include "convert/picture_format.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/extension.h"

TEST(PictureFormat, TableKeepsItsRules)
{
    EXPECT_TRUE(FormatTableIsConsistent());
    EXPECT_TRUE(ExtensionTableIsConsistent());
    for (const PictureFormat& format : kPictureFormats) {
        SCOPED_TRACE(std::string(format.name));
        // Comparing addresses shows that the lookup returns this very row of kPictureFormats.
        EXPECT_EQ(FormatOfType(format.fileType), &format);
        EXPECT_EQ(ReaderAvailable(format.fileType), format.available());
        EXPECT_EQ(ExtensionOfType(format.fileType), format.extensions[0]);
    }
    // Xpm has a type constant but no row here, and kFileTypeNone matches none, so both give
    // nullptr.
    EXPECT_EQ(FormatOfType(kFileTypeXpm), nullptr);
    EXPECT_EQ(FormatOfType(kFileTypeNone), nullptr);
}

// The extension rows made from the table keep the open dialog's order and its captions:
// one filter row per format under its first extension, and the save dialog only for the
// database.
TEST(PictureFormat, ExtensionRowsFollowTheDialogOrder)
{
    struct Row { const char* extension; int type; const char* open; const char* save; };
    const std::vector<Row> expected = {
        {"gif", kFileTypeGif, "GIF files", nullptr},   {"jpg", kFileTypeJpeg, "JPEG files", nullptr},
        {"jpeg", kFileTypeJpeg, nullptr, nullptr},     {"png", kFileTypePng, "PNG files", nullptr},
        {"bmp", kFileTypeBmp, "BMP files", nullptr},   {"pdb", kFileTypePdb, "PDB files", "PDB files"},
        {"webp", kFileTypeWebp, nullptr, nullptr},     {"heic", kFileTypeHeif, nullptr, nullptr},
        {"heif", kFileTypeHeif, nullptr, nullptr},     {"avif", kFileTypeHeif, nullptr, nullptr},
    };
    // ASSERT ends the test on a size mismatch, so the indexed loop below never reads past either
    // vector.
    ASSERT_EQ(kExtensionTable.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].extension);
        const ExtensionEntry& row = kExtensionTable[i];
        EXPECT_EQ(row.extension, expected[i].extension);
        EXPECT_EQ(row.fileType, expected[i].type);
        EXPECT_EQ(row.decode, FormatOfType(row.fileType)->decode);
        // Null captions become "-", so a missing caption compares as a string instead of being
        // read through a null pointer.
        EXPECT_EQ(std::string(row.openFilter ? row.openFilter : "-"), expected[i].open ? expected[i].open : "-");
        EXPECT_EQ(std::string(row.saveFilter ? row.saveFilter : "-"), expected[i].save ? expected[i].save : "-");
    }
}

TEST(PictureFormat, ListsNameTheFormatsOfTheirSetInTableOrder)
{
    struct Case { const char* name; std::string list, expected; };
    // Each list is built once as the array is made; the loop only compares them. MIME lists put
    // the separator after every entry, as in "image/x-palm-image-database;", while extension and
    // name lists put it only between entries.
    const Case cases[] = {
        {"pictures with dots", JoinExtensions(FormatSet::kPictures, ".", ", "),
         ".bmp, .jpg, .jpeg, .gif, .png, .webp, .heic, .heif, .avif"},
        {"every extension", JoinExtensions(FormatSet::kAll, "", "|"), "bmp|jpg|jpeg|gif|png|webp|heic|heif|avif|pdb"},
        {"written", JoinExtensions(FormatSet::kWritten, ".", ", "), ".pdb"},
        {"picture names", JoinFormatNames(FormatSet::kPictures, ", "), "BMP, JPEG, GIF, PNG, WebP, HEIF"},
        {"every MIME type", JoinMimeTypes(FormatSet::kAll, ";"),
         "image/bmp;image/jpeg;image/gif;image/png;image/webp;image/heif;image/heic;image/avif;"
         "image/x-palm-image-database;"},
        {"written MIME type", JoinMimeTypes(FormatSet::kWritten, ";"), "image/x-palm-image-database;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.list, c.expected);
    }
}
