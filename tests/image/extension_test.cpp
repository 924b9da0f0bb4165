/*
 * Checks the extension table: extension text to file type, ignoring case and only for types that
 * have a reader; the extension taken from the last path component; and agreement between
 * kExtensionTable, MakeImageReader and ExtensionOfType.
 */
#include "image/extension.h"

#include <typeinfo>

#include <gtest/gtest.h>

#include "image/image_impl.h"
#include "image/jpeg_image.h"

// Only a whole extension matches: "bm", "jp", "web" and "heics" give kFileTypeNone. So do tif and
// pdb, which have no reader.
TEST(Extension, TypeFromExtensionIgnoresCaseAndKnowsOnlyReadableTypes)
{
    struct Case { const char* extension; int type; };
    const Case cases[] = {
        {"jpg", kFileTypeJpeg},  {"Png", kFileTypePng},   {"GIF", kFileTypeGif},
        {"bmp", kFileTypeBmp},   {"jpeg", kFileTypeJpeg}, {"JPEG", kFileTypeJpeg},
        {"xpm", kFileTypeNone},  {"pdb", kFileTypeNone},  {"tif", kFileTypeNone},
        {"zzz", kFileTypeNone},  {"", kFileTypeNone},     {"bm", kFileTypeNone},
        {"bmpx", kFileTypeNone}, {"jp", kFileTypeNone},
        {"webp", kFileTypeWebp}, {"HEIC", kFileTypeHeif}, {"heif", kFileTypeHeif},
        {"Avif", kFileTypeHeif}, {"heics", kFileTypeNone}, {"web", kFileTypeNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(TypeFromExtension(c.extension), c.type);
    }
}

// The dot must be in the last path component, so a dotted folder gives "", as does a trailing
// slash. A name that starts with a dot gives the text after that dot.
TEST(Extension, FindExtensionTakesTheTextAfterTheLastDotOfTheFileName)
{
    struct Case { const char* path; const char* extension; };
    const Case cases[] = {
        {"a.b.gif", "gif"},           {"name.", ""},
        {"name", ""},                 {"", ""},
        {"/my.dir/photo", ""},        {"/my.dir/photo.png", "png"},
        {"folder.jpg/", ""},          {"/pics/.hidden", "hidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FindExtension(c.path), c.extension);
    }
}

// Every row that can be opened or loaded makes its reader; only the written database has
// none, and the table's first row of a type gives its default extension.
TEST(Extension, EveryReadableRowMakesAReaderOfItsType)
{
    EXPECT_TRUE(ExtensionTableIsConsistent());
    for (const ExtensionEntry& row : kExtensionTable) {
        SCOPED_TRACE(std::string(row.extension));
        // A row whose reader is null must not be found from its extension text.
        EXPECT_EQ(TypeFromExtension(std::string(row.extension)), row.reader ? row.fileType : kFileTypeNone);
        if (row.openFilter != nullptr) {
            EXPECT_NE(row.reader, nullptr);
        }
        // The path "pic" has no extension, so only the type can decide whether a reader is made.
        const auto reader = MakeImageReader(row.fileType, "pic");
        EXPECT_EQ(reader != nullptr, row.reader != nullptr);
    }
    const auto jpeg = MakeImageReader(kFileTypeJpeg, "a.jpeg");
    ASSERT_NE(jpeg, nullptr);
    // typeid dereferences the pointer, which is why the null check above is an ASSERT.
    EXPECT_EQ(typeid(*jpeg), typeid(CJpegImage));
    EXPECT_EQ(MakeImageReader(kFileTypeXpm, "a.xpm"), nullptr);
    EXPECT_EQ(MakeImageReader(kFileTypeNone, "a"), nullptr);

    // The default is the extension of the first row of that type. kFileTypeXpm gives "".
    EXPECT_EQ(ExtensionOfType(kFileTypeJpeg), "jpg");
    EXPECT_EQ(ExtensionOfType(kFileTypePdb), "pdb");
    EXPECT_EQ(ExtensionOfType(kFileTypeXpm), "");
}
