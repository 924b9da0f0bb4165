/*
 * Checks DeriveOutputAndTitle and GetFileExtension against one table: the output path swaps the
 * file name's last extension for .pdb, or adds it, and the title is the file name without that
 * extension.
 */
#include "convert/output_name.h"

#include <gtest/gtest.h>

TEST(OutputName, CutsOnlyInsideTheFileName)
{
    // Dots in folder names are never cut, and a leading dot starts the extension, so ".hidden"
    // leaves an empty title.
    struct Case { const char* input; const char* output; const char* title; const char* extension; };
    const Case cases[] = {
        {"/pics/cat.jpg", "/pics/cat.pdb", "cat", "jpg"},
        {"/pics/cat.tar.gif", "/pics/cat.tar.pdb", "cat.tar", "gif"},
        {"/my.dir/photo", "/my.dir/photo.pdb", "photo", ""},
        {"photo.", "photo.pdb", "photo", ""},
        {"cat.BMP", "cat.pdb", "cat", "BMP"},
        {"/pics/.hidden", "/pics/.pdb", "", "hidden"},
        {"", ".pdb", "", ""},
        {"/pics.d/cat.jpeg", "/pics.d/cat.pdb", "cat", "jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const OutputAndTitle derived = DeriveOutputAndTitle(c.input);
        EXPECT_EQ(derived.output, c.output);
        EXPECT_EQ(derived.title, c.title);
        EXPECT_EQ(GetFileExtension(c.input), c.extension);
    }
}
