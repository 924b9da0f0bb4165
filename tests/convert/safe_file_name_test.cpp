/*
 * Checks that SafeFileName turns any UTF-8 name into one that cannot climb out of its folder and
 * holds no control character, and that DatabaseFileName converts a stored Windows-1252 name to
 * UTF-8, cleans it and appends .pdb.
 */
#include "convert/safe_file_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/text_encoding.h"

TEST(SafeFileName, LeavesNoWayOutOfTheFolderAndNoControlCharacter)
{
    struct Case { const char* name; std::string given; std::string expected; };
    // Separators, the leading dot, a leading space and a trailing dot each become '_', so
    // ..\\..\\evil.pdb comes out as _._.._evil.pdb.
    const std::vector<Case> cases = {
        {"plain", "Holiday.pdb", "Holiday.pdb"},
        {"climbs out with backslashes", "..\\..\\evil.pdb", "_._.._evil.pdb"},
        {"climbs out with slashes", "../../evil.pdb", "_._.._evil.pdb"},
        {"terminal escape and tab", "ctl\x1b[31m\tx.pdb", "ctl_[31m_x.pdb"},
        {"card-forbidden characters", "a:b*c?.pdb", "a_b_c_.pdb"},
        {"quotes and brackets", "\"<a|b>\"", "__a_b__"},
        {"C1 control", "\xC2\x9B" "x", "_x"},
        {"leading space, trailing dot", " end.", "_end_"},
        {"accents and emoji stay", "Caf\xC3\xA9 \xF0\x9F\x98\x80.pdb", "Caf\xC3\xA9 \xF0\x9F\x98\x80.pdb"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SafeFileName(c.given), c.expected);
    }
}

TEST(SafeFileName, DatabaseFileNameCleansTheStoredName)
{
    EXPECT_EQ(DatabaseFileName(Utf8ToWindows1252("a/b:\xC3\xA9")), "a_b_\xC3\xA9.pdb");
    // An empty stored name gives an empty result, not a bare .pdb.
    EXPECT_EQ(DatabaseFileName(""), "");
}
