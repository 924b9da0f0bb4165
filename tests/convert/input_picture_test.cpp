/*
 * Checks that InputTypeFromPath takes the type from the file name's extension alone: letter case
 * is ignored, jpg and jpeg agree, and unknown extensions, a dot only in a folder name, or a
 * trailing dot or slash give kFileTypeNone.
 */
#include "convert/input_picture.h"

#include <gtest/gtest.h>

#include "convert/extension.h"

TEST(InputPicture, TypeComesFromTheFileNamesExtensionOnly)
{
    struct Case { const char* path; int type; };
    const Case cases[] = {
        {"/pics/cat.jpg", kFileTypeJpeg},   {"/pics/cat.jpeg", kFileTypeJpeg},
        {"/pics/cat.JPEG", kFileTypeJpeg},  {"cat.Gif", kFileTypeGif},
        {"cat.png", kFileTypePng},          {"cat.bmp", kFileTypeBmp},
        {"cat.xpm", kFileTypeNone},         {"cat.PDB", kFileTypePdb},
        {"cat.tif", kFileTypeNone},         {"/pics.gif/cat", kFileTypeNone},
        {"/pics.png/", kFileTypeNone},      {"cat.", kFileTypeNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(InputTypeFromPath(c.path), c.type);
    }
}
