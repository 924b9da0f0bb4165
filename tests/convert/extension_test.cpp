/*
 * Checks the extension table from several sides: how an extension maps to a readable file type
 * whatever its case, how the extension is cut from a path, and that each table row's decoder
 * agrees with the format registered for its type. A database file must load through its row's
 * decoder by content, even under a misleading name.
 */
#include "convert/extension.h"

#include <typeinfo>

#include <gtest/gtest.h>

#include "convert/database_decoder.h"
#include "convert/image_record.h"
#include "convert/palm_database.h"
#include "convert/picture_format.h"
#include "convert/picture_load.h"
#include "image/image_impl.h"
#include "image/image_object.h"
#include "image/jpeg_decoder.h"
#include "support/fixtures/picture_writers.h"
#include "support/test_env.h"

TEST(Extension, TypeFromExtensionIgnoresCaseAndKnowsOnlyReadableTypes)
{
    struct Case { const char* extension; int type; };
    // Lookups match the whole extension: "bm", "bmpx", "jp", "heics" and "web" give none though
    // they share letters with known ones, and "xpm" and "tif" give none as types that are not
    // read.
    const Case cases[] = {
        {"jpg", kFileTypeJpeg},  {"Png", kFileTypePng},   {"GIF", kFileTypeGif},
        {"bmp", kFileTypeBmp},   {"jpeg", kFileTypeJpeg}, {"JPEG", kFileTypeJpeg},
        {"xpm", kFileTypeNone},  {"PDB", kFileTypePdb},  {"tif", kFileTypeNone},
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

TEST(Extension, FindExtensionTakesTheTextAfterTheLastDotOfTheFileName)
{
    struct Case { const char* path; const char* extension; };
    // Only the last path component counts: the dot in "/my.dir/photo" belongs to a folder,
    // "folder.jpg/" ends in an empty name, and a leading dot as in ".hidden" still starts the
    // extension.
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

// The database is a row like any other: a database loads by its row's decoder with
// nothing registered or enabled first, whatever its name says.
TEST(Extension, DatabaseRowReadsWithNothingSetUp)
{
    const TempDir dir;
    CImageObject gray;
    gray.Create(16, 2, 8, 4);
    const std::vector<std::uint8_t> record = BuildImageRecord(gray, Depth::kBlackWhite, Compression::kNone, "row");
    ASSERT_FALSE(record.empty());
    for (const char* name : {"a.pdb", "database.png"}) {
        SCOPED_TRACE(name);
        WriteBytes(dir.Path(name), BuildImageDatabase(record, "row", 0));
        CImageObject picture;
        // kFileTypeNone leaves the type to the loader, and the ".png" name must not steer it, so
        // the type and implementation checked next can only come from what the file holds.
        EXPECT_EQ(LoadPicture(dir.Path(name), kFileTypeNone, picture), ReadResult::kRead);
        EXPECT_EQ(picture.GetFileType(), kFileTypePdb);
        ASSERT_NE(picture.GetImplementation(), nullptr);
        EXPECT_EQ(typeid(*picture.GetImplementation()), typeid(CPdbImage));
        EXPECT_EQ(picture.GetWidth(), 16);
    }
}

// Every row that can be opened or loaded has its format's decoder; a row without one is
// only written, and the table's first row of a type gives its default extension.
TEST(Extension, EveryReadableRowHasItsFormatsDecoder)
{
    EXPECT_TRUE(ExtensionTableIsConsistent());
    for (const ExtensionEntry& row : kExtensionTable) {
        SCOPED_TRACE(std::string(row.extension));
        // A row only yields its type when it has a decoder; a write-only row's extension looks up
        // as none.
        EXPECT_EQ(TypeFromExtension(std::string(row.extension)), row.decode != nullptr ? row.fileType : kFileTypeNone);
        if (row.openFilter != nullptr) {
            EXPECT_NE(row.decode, nullptr);
        }
        // Every row's type must have a registered format; kFileTypeXpm has none, so no row can be
        // of that type, which is why ExtensionOfType gives "" for it.
        const PictureFormat* format = FormatOfType(row.fileType);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->decode, row.decode);
    }
    EXPECT_EQ(FormatOfType(kFileTypeJpeg)->decode, &DecodeJpeg);
    EXPECT_EQ(FormatOfType(kFileTypeXpm), nullptr);
    EXPECT_EQ(FormatOfType(kFileTypeNone), nullptr);

    EXPECT_EQ(ExtensionOfType(kFileTypeJpeg), "jpg");
    EXPECT_EQ(ExtensionOfType(kFileTypePdb), "pdb");
    EXPECT_EQ(ExtensionOfType(kFileTypeXpm), "");
}
