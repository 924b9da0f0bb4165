/*
 * Tests the UTF-8 and Windows-1252 conversions and the UTF-8 helpers beside them: counting and
 * cutting characters, listing what the code page lacks and escaping text for display. Conversion
 * to Windows-1252 writes one '?' per character without a code and per invalid byte. The five bytes
 * the code page leaves undefined map to the C1 code points of the same value in both directions,
 * so every byte round-trips.
 */
#include "convert/text_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(TextEncoding, Utf8ToWindows1252)
{
    struct Case { const char* name; std::string utf8, expected; };
    const Case cases[] = {
        {"ASCII unchanged", "Holiday 2024", "Holiday 2024"},
        {"Latin-1 letters", "Caf\xC3\xA9 \xC3\xBC\xC3\x9F", "Caf\xE9 \xFC\xDF"},
        {"no-break space and y with diaeresis", "\xC2\xA0\xC3\xBF", "\xA0\xFF"},
        {"euro sign", "\xE2\x82\xAC", "\x80"},
        {"quotes, dashes, ellipsis, trade mark", "\xE2\x80\x9C\xE2\x80\x93\xE2\x80\xA6\xE2\x84\xA2", "\x93\x96\x85\x99"},
        {"letters of the 0x80 block", "\xC5\xA0\xC5\x92\xC5\xBD\xC5\xB8\xC6\x92", "\x8A\x8C\x8E\x9F\x83"},
        {"the five undefined bytes round-trip", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", "\x81\x8D\x8F\x90\x9D"},
        {"other C1 controls have no code", "\xC2\x80\xC2\x85", "??"},
        {"Greek, CJK and emoji have no code", "\xCE\xB1\xE6\xBC\xA2\xF0\x9F\x98\x80", "???"},
        {"stray continuation byte", "a\x80" "b", "a?b"},
        {"sequence cut short counts each byte", "a\xE2\x82", "a??"},
        {"overlong slash", "\xC0\xAF", "??"},
        {"surrogate half", "\xED\xA0\x80", "???"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"Latin-1 byte that is not UTF-8", "caf\xE9", "caf?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToWindows1252(c.utf8), c.expected);
        // Every character, and every invalid byte, becomes exactly one output byte, so the
        // character count must equal the converted length.
        EXPECT_EQ(Utf8CharacterCount(c.utf8), c.expected.size());
    }
}

TEST(TextEncoding, NamesTheCharactersStoredAsQuestionMarks)
{
    struct Case { const char* name; std::string utf8; std::vector<std::string> lacking; };
    const Case cases[] = {
        {"ASCII", "Holiday 2024", {}},
        {"letters and signs the code page has", "Zo\xC3\xAB M\xC3\xBCller \xE2\x82\xAC \xC5\x92", {}},
        {"a typed question mark is no loss", "Why?", {}},
        {"Greek and Cyrillic", "\xCE\xB1\xCE\xB2 \xD0\x96", {"\xCE\xB1", "\xCE\xB2", "\xD0\x96"}},
        {"each once, in order of appearance", "\xE2\x98\x80 sun \xF0\x9F\x8C\x99 \xE2\x98\x80", {"\xE2\x98\x80", "\xF0\x9F\x8C\x99"}},
        {"an invalid byte alone", "caf\xE9", {"\xE9"}},
        {"a sequence cut short", "ab\xE2\x82", {"\xE2", "\x82"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lacking characters are listed once each, as UTF-8, in first-seen order, and an invalid
        // byte is listed as that raw byte alone.
        EXPECT_EQ(CharactersWindows1252Lacks(c.utf8), c.lacking);
        // Exactly the listed characters turn into '?': as many as the stored title has more.
        std::size_t lost = 0;
        // Counts the '?' already typed in the input, so Why? has one typed '?', one stored '?' and
        // no loss.
        for (std::size_t at = 0; (at = c.utf8.find('?', at)) != std::string::npos; ++at)
            ++lost;
        const std::string stored = Utf8ToWindows1252(c.utf8);
        EXPECT_EQ(std::count(stored.begin(), stored.end(), '?') > static_cast<std::ptrdiff_t>(lost), !c.lacking.empty());
    }
}

TEST(TextEncoding, EveryWindows1252ByteSurvivesTheRoundTrip)
{
    // Covers all 256 byte values, the undefined ones included.
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const std::string one(1, static_cast<char>(byte));
        const std::string utf8 = Windows1252ToUtf8(one);
        // Each byte, whatever its value, must decode to exactly one UTF-8 character.
        EXPECT_EQ(Utf8CharacterCount(utf8), 1u);
        EXPECT_EQ(Utf8ToWindows1252(utf8), one);
    }
    EXPECT_EQ(Windows1252ToUtf8("Caf\xE9 \x80 \x93x\x94"), "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D");
    // An undefined byte becomes the two-byte C1 code point with the same value.
    EXPECT_EQ(Windows1252ToUtf8("\x8D"), "\xC2\x8D");
}

TEST(TextEncoding, CountsAndCutsCharactersNotBytes)
{
    std::string fortyAcute;
    for (int i = 0; i < 40; ++i)
        fortyAcute += "\xC3\xA9";
    // Forty two-byte characters take 80 bytes but count as 40.
    EXPECT_EQ(fortyAcute.size(), 80u);
    EXPECT_EQ(Utf8CharacterCount(fortyAcute), 40u);

    struct Case { std::string text; std::size_t characters; std::string expected; };
    // A limit beyond the length returns the whole text, and each invalid byte counts as one
    // character, so a prefix of one keeps only the first byte.
    const Case cases[] = {
        {"abc", 2, "ab"},
        {"abc", 9, "abc"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80x", 3, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80x", 2, "\xC3\xA9\xE2\x82\xAC"},
        {"\xFF\xFE" "a", 1, "\xFF"},
        {"", 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Utf8Prefix(c.text, c.characters), c.expected);
    }
}

TEST(TextEncoding, EscapesWhatCouldForgeALineOrDriveTheTerminal)
{
    struct Case { const char* name; std::string text, expected; };
    const Case cases[] = {
        {"plain text", "Holiday 2024", "Holiday 2024"},
        {"letters of other scripts stay", "Caf\xC3\xA9 \xCE\xB1\xCE\xB2 \xE6\xBC\xA2 \xF0\x9F\x98\x80", "Caf\xC3\xA9 \xCE\xB1\xCE\xB2 \xE6\xBC\xA2 \xF0\x9F\x98\x80"},
        {"a forged line", "x\nrecords: 7\n", "x\\nrecords: 7\\n"},
        {"tab and carriage return", "a\tb\rc", "a\\tb\\rc"},
        {"backslash doubles", "C:\\dir", "C:\\\\dir"},
        {"terminal escape", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"invalid bytes", "\xFF\xFE" "ok\xC3", "\\xff\\xfeok\\xc3"},
        {"C1 control sequence introducer", "\xC2\x9B" "31m", "\\u009b31m"},
        {"right-to-left override", "abc\xE2\x80\xAEtxt.exe", "abc\\u202etxt.exe"},
        {"line separator", "a\xE2\x80\xA8" "b", "a\\u2028b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EscapeForDisplay(c.text), c.expected);
    }
}
