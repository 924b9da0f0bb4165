#include "convert/extension.h"

#include <typeinfo>

#include <gtest/gtest.h>

#include "image/image_impl.h"
#include "image/image_object.h"
#include "image/jpeg_decoder.h"

TEST(Extension, TypeFromExtensionIgnoresCaseAndKnowsOnlyReadableTypes)
{
    struct Case { const char* extension; int type; };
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

namespace {

// Stands in for the database reader, which the conversion layer registers.
class CStandInReader : public CImageFile {
public:
    using CImageFile::CImageFile;
};

std::unique_ptr<CImageImpl> MakeStandInReader(const std::string& name)
{
    return std::make_unique<CStandInReader>(name);
}

// Registers the stand-in for one scope and puts back whatever was registered before, so
// the conversion tests in the same program keep the real reader.
class ScopedDatabaseReader {
public:
    explicit ScopedDatabaseReader(ImageReaderFactory factory) : previous(RegisterDatabaseReader(factory)) {}
    ~ScopedDatabaseReader() { (void)RegisterDatabaseReader(previous); }
    ScopedDatabaseReader(const ScopedDatabaseReader&) = delete;
    ScopedDatabaseReader& operator=(const ScopedDatabaseReader&) = delete;

private:
    ImageReaderFactory previous;
};

}  // namespace

// The database row reaches whatever reader is registered, and nothing without one: the
// image layer cannot make that reader itself.
TEST(Extension, DatabaseRowMakesTheRegisteredReader)
{
    {
        const ScopedDatabaseReader none(nullptr);
        EXPECT_EQ(MakeImageReader(kFileTypePdb, "a.pdb"), nullptr);
        CImageObject picture;
        EXPECT_EQ(picture.Load("a.pdb", kFileTypeNone), 0);
        EXPECT_EQ(picture.GetImplementation(), nullptr);
    }
    const ScopedDatabaseReader standIn(&MakeStandInReader);
    const auto reader = MakeImageReader(kFileTypePdb, "a.pdb");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(typeid(*reader), typeid(CStandInReader));
    EXPECT_EQ(static_cast<const CImageFile&>(*reader).GetFileName(), "a.pdb");
}

// Every row that can be opened or loaded makes its reader; a row without reader is only
// written, and the table's first row of a type gives its default extension.
TEST(Extension, EveryReadableRowMakesAReaderOfItsType)
{
    const ScopedDatabaseReader standIn(&MakeStandInReader);
    EXPECT_TRUE(ExtensionTableIsConsistent());
    for (const ExtensionEntry& row : kExtensionTable) {
        SCOPED_TRACE(std::string(row.extension));
        EXPECT_EQ(TypeFromExtension(std::string(row.extension)), row.reader ? row.fileType : kFileTypeNone);
        if (row.openFilter != nullptr) {
            EXPECT_NE(row.reader, nullptr);
        }
        const auto reader = MakeImageReader(row.fileType, "pic");
        EXPECT_EQ(reader != nullptr, row.reader != nullptr);
    }
    const auto jpeg = MakeImageReader(kFileTypeJpeg, "a.jpeg");
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(typeid(*jpeg), typeid(CJpegImage));
    EXPECT_EQ(MakeImageReader(kFileTypeXpm, "a.xpm"), nullptr);
    EXPECT_EQ(MakeImageReader(kFileTypeNone, "a"), nullptr);

    EXPECT_EQ(ExtensionOfType(kFileTypeJpeg), "jpg");
    EXPECT_EQ(ExtensionOfType(kFileTypePdb), "pdb");
    EXPECT_EQ(ExtensionOfType(kFileTypeXpm), "");
}
