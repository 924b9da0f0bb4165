#include "image/extension.h"

#include <gtest/gtest.h>

TEST(Extension, TypeFromExtensionIgnoresCaseAndKnowsOnlyTheTable)
{
    struct Case { const char* extension; int type; };
    const Case cases[] = {
        {"jpg", kFileTypeJpeg}, {"Png", kFileTypePng}, {"xpm", kFileTypeXpm},
        {"GIF", kFileTypeGif},  {"bmp", kFileTypeBmp}, {"tif", kFileTypeNone},
        {"jpeg", kFileTypeNone}, {"zzz", kFileTypeNone}, {"", kFileTypeNone},
        {"bm", kFileTypeNone},  {"bmpx", kFileTypeNone},
        {"webp", kFileTypeWebp}, {"HEIC", kFileTypeHeif}, {"heif", kFileTypeHeif},
        {"Avif", kFileTypeHeif}, {"heics", kFileTypeNone}, {"web", kFileTypeNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(TypeFromExtension(c.extension), c.type);
    }
}

TEST(Extension, FindExtensionTakesTheTextAfterTheLastDot)
{
    EXPECT_EQ(FindExtension("a.b.gif"), "gif");
    EXPECT_EQ(FindExtension("name."), "");
    EXPECT_EQ(FindExtension("name"), "");
    EXPECT_EQ(FindExtension(""), "");
}
