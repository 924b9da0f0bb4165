/*
 * Checks how a picture's title becomes the name of its handheld database. DatabaseNameOf keeps at
 * most 31 characters and never splits a UTF-8 sequence. NumberedDatabaseName shortens a base so a
 * space and a number still fit, and DatabaseNameKey folds case over the stored Windows-1252 bytes.
 * CDatabaseNamer combines these: Reserve and every Take record a name, and a Take that clashes
 * gets a free number counting up from 2, reported through Renamed and RenamedDatabaseNote. The
 * last test converts a picture and reads the database back to see that DatabaseNameFor's result is
 * the stored name.
 */
#include "convert/database_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convert/convert_options.h"
#include "convert/messages.h"
#include "convert/palm_database.h"
#include "convert/text_encoding.h"
#include "image/image_object.h"

namespace {

// "é" is two bytes in UTF-8 and one stored; "日" is three bytes and stored as '?'.
std::string Repeat(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

}  // namespace

// Length is counted in characters, not bytes, so a name of 31 characters also fits 31 stored
// bytes, one byte per character once converted.
TEST(DatabaseName, IsTheTitlesFirst31CharactersNeverCutInsideOne)
{
    struct Case { const char* name; std::string title; std::string expected; };
    // In the three-byte row "ab" uses two of the 31 characters, leaving 29 of the 40 repeats; a
    // lone 0xFF is not valid UTF-8 yet counts as one character, so 33 of them become 31.
    const std::vector<Case> cases = {
        {"short", "IMG_0001", "IMG_0001"},
        {"31 exactly", std::string(31, 'a'), std::string(31, 'a')},
        {"32 cut to 31", "Holiday in Provence 2023 - day 1", "Holiday in Provence 2023 - day "},
        {"two-byte characters count once", Repeat("\xC3\xA9", 40), Repeat("\xC3\xA9", 31)},
        {"three-byte characters count once", "ab" + Repeat("\xE6\x97\xA5", 40), "ab" + Repeat("\xE6\x97\xA5", 29)},
        {"an invalid byte is one character", Repeat("\xFF", 33), Repeat("\xFF", 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DatabaseNameOf(c.title), c.expected);
        // The stored form is checked separately because the limit applies to the name field's
        // bytes, which differ from the UTF-8 length in the multi-byte rows.
        EXPECT_LE(Utf8ToWindows1252(DatabaseNameOf(c.title)).size(), 31u);
    }
}

TEST(DatabaseName, NumberingKeepsTheSuffixWithin31Characters)
{
    struct Case { const char* name; std::string base; int number; std::string expected; };
    // The suffix is a space and the decimal number, so 31 characters leave 29 for the base with
    // number 2 and 28 with number 10; the cut still falls between whole characters.
    const std::vector<Case> cases = {
        {"short base", "IMG_0001", 2, "IMG_0001 2"},
        {"base cut for the suffix", std::string(31, 'a'), 2, std::string(29, 'a') + " 2"},
        {"two-digit suffix cuts more", std::string(31, 'a'), 10, std::string(28, 'a') + " 10"},
        {"cut between two-byte characters", Repeat("\xC3\xA9", 31), 3, Repeat("\xC3\xA9", 29) + " 3"},
        {"cut between three-byte characters", Repeat("\xE6\x97\xA5", 31), 2, Repeat("\xE6\x97\xA5", 29) + " 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NumberedDatabaseName(c.base, c.number), c.expected);
    }
}

// Every upper case letter the handheld's character set holds folds to its lower case, as
// stored bytes; nothing else moves.
TEST(DatabaseNameKey, FoldsEveryLetterOfTheHandheldsCharacterSet)
{
    struct Case { const char* name; std::string upper; std::string lower; };
    const std::vector<Case> cases = {
        {"ASCII", "IMG_0001 AZ", "img_0001 az"},
        {"A grave to O diaeresis", "\xC3\x80\xC3\x81\xC3\x82\xC3\x83\xC3\x84\xC3\x85\xC3\x86\xC3\x87\xC3\x88"
                                   "\xC3\x89\xC3\x8A\xC3\x8B\xC3\x8C\xC3\x8D\xC3\x8E\xC3\x8F\xC3\x90\xC3\x91"
                                   "\xC3\x92\xC3\x93\xC3\x94\xC3\x95\xC3\x96",
         "\xC3\xA0\xC3\xA1\xC3\xA2\xC3\xA3\xC3\xA4\xC3\xA5\xC3\xA6\xC3\xA7\xC3\xA8"
         "\xC3\xA9\xC3\xAA\xC3\xAB\xC3\xAC\xC3\xAD\xC3\xAE\xC3\xAF\xC3\xB0\xC3\xB1"
         "\xC3\xB2\xC3\xB3\xC3\xB4\xC3\xB5\xC3\xB6"},
        {"O stroke to thorn", "\xC3\x98\xC3\x99\xC3\x9A\xC3\x9B\xC3\x9C\xC3\x9D\xC3\x9E",
         "\xC3\xB8\xC3\xB9\xC3\xBA\xC3\xBB\xC3\xBC\xC3\xBD\xC3\xBE"},
        {"S caron, OE, Z caron, Y diaeresis", "\xC5\xA0\xC5\x92\xC5\xBD\xC5\xB8", "\xC5\xA1\xC5\x93\xC5\xBE\xC3\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing keys only shows that both cases meet; the next check fixes the direction,
        // since a lower-case name's key equals its stored bytes unchanged.
        EXPECT_EQ(DatabaseNameKey(c.upper), DatabaseNameKey(c.lower));
        EXPECT_EQ(DatabaseNameKey(c.lower), Utf8ToWindows1252(c.lower));
    }
    // Signs beside the letters, and lower case letters without an upper case in the set,
    // stay themselves: the multiplication sign is not the division sign, sharp s stays.
    struct Kept { const char* name; std::string text; };
    const std::vector<Kept> kept = {
        {"multiplication sign", "\xC3\x97"}, {"division sign", "\xC3\xB7"}, {"sharp s", "\xC3\x9F"},
        {"euro", "\xE2\x82\xAC"}, {"digits and marks", "0-9_.?"}, {"micro", "\xC2\xB5"},
    };
    for (const Kept& k : kept) {
        SCOPED_TRACE(k.name);
        // Each kept entry must come back exactly as its stored bytes, so a fold that touched any
        // of them fails here.
        EXPECT_EQ(DatabaseNameKey(k.text), Utf8ToWindows1252(k.text));
    }
    // The two signs lie one case offset apart in Windows-1252, like the letter pairs around them,
    // so folding a byte range as a whole would make them equal.
    EXPECT_NE(DatabaseNameKey("\xC3\x97"), DatabaseNameKey("\xC3\xB7"));
}

// Each row is one run: the titles in order and the names the pictures get.
TEST(DatabaseNamer, GivesEveryPictureOfARunItsOwnName)
{
    // Exactly 31 characters ending in a space, so all three titles below cut to this one name and
    // the later two are numbered, each cut to 29 characters before its suffix.
    const std::string provence = "Holiday in Provence 2023 - day ";
    struct Case {
        const char* name;
        std::vector<std::string> titles;
        std::vector<std::string> names;
    };
    // "IMG" and "img" share a key, and the two CJK characters both store as '?', so the second of
    // each pair is numbered. A name already handed out blocks its number: after "IMG 2" is taken
    // as a title, the clashing "IMG" skips to 3, and a title "IMG 2" arriving after a handed-out
    // "IMG 2" is numbered from its own cut as "IMG 2 2".
    const std::vector<Case> cases = {
        {"distinct names stay", {"a", "b"}, {"a", "b"}},
        {"same title twice", {"IMG_0001", "IMG_0001"}, {"IMG_0001", "IMG_0001 2"}},
        {"three-way clash", {"IMG", "IMG", "IMG"}, {"IMG", "IMG 2", "IMG 3"}},
        {"titles differing after 31 characters",
         {provence + "1", provence + "2", provence + "3"},
         {provence, "Holiday in Provence 2023 - da 2", "Holiday in Provence 2023 - da 3"}},
        {"case differs only", {"IMG", "img"}, {"IMG", "img 2"}},
        {"accented letters differ in case only", {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
         {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9 2"}},
        {"characters stored as '?' make one name", {"\xE6\x97\xA5", "\xE6\x9C\xAC"}, {"\xE6\x97\xA5", "\xE6\x9C\xAC 2"}},
        {"a numbered name already taken is skipped", {"IMG 2", "IMG", "IMG"}, {"IMG 2", "IMG", "IMG 3"}},
        {"a title equal to a handed-out number", {"IMG", "IMG", "IMG 2"}, {"IMG", "IMG 2", "IMG 2 2"}},
        {"multi-byte clash cut at 31",
         {Repeat("\xC3\xA9", 35), Repeat("\xC3\xA9", 36)},
         {Repeat("\xC3\xA9", 31), Repeat("\xC3\xA9", 29) + " 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new namer per row, since every Take records its name and would clash with the rows
        // after it.
        CDatabaseNamer namer;
        std::vector<std::string> names;
        int renamed = 0;
        for (const std::string& title : c.titles) {
            const DatabaseName name = namer.Take(title);
            // wanted is the cut title even when the picture is renamed; RenamedDatabaseNote quotes
            // it as the name that was taken.
            EXPECT_EQ(name.wanted, DatabaseNameOf(title));
            EXPECT_LE(Utf8ToWindows1252(name.name).size(), 31u);
            // Counting per Take lets the checks below require that namer.Renamed() holds exactly
            // the renamed pictures, each differing from its wanted name.
            renamed += name.Renamed() ? 1 : 0;
            names.push_back(name.name);
        }
        EXPECT_EQ(names, c.names);
        ASSERT_EQ(namer.Renamed().size(), static_cast<std::size_t>(renamed));
        for (const DatabaseName& name : namer.Renamed())
            EXPECT_NE(name.name, name.wanted);
    }
}

TEST(DatabaseNamer, ReservedNamesAreNotHandedOut)
{
    CDatabaseNamer namer;
    namer.Reserve("IMG_0001");
    // Reserved under the case rule, and nothing else with it.
    EXPECT_EQ(namer.Take("IMG_0002").name, "IMG_0002");
    // "img_0001" folds to the reserved key, so it is numbered, and "img_0001 2" is then taken as
    // well.
    EXPECT_EQ(namer.Take("img_0001").name, "img_0001 2");
    const DatabaseName name = namer.Take("IMG_0001");
    // Number 2 is taken by "img_0001 2" under the case rule, so this Take moves on to 3.
    EXPECT_EQ(name.name, "IMG_0001 3");
    EXPECT_TRUE(name.Renamed());
    // The note gives the handed-out name first, then the wanted name that clashed.
    EXPECT_EQ(RenamedDatabaseNote(name), "renamed \"IMG_0001 3\": \"IMG_0001\" is taken");
}

// The database's name field holds the handed-out name; the image keeps its title.
TEST(DatabaseName, ConvertPictureStoresTheGivenName)
{
    CImageObject picture;
    picture.Create(4, 4, 24, 2);
    struct Case { const char* name; std::string title, databaseName, stored; };
    const std::vector<Case> cases = {
        {"from the title", "Caf\xC3\xA9 " + std::string(40, 'x'), "", "Caf\xE9 " + std::string(26, 'x')},
        {"a name of its own", "IMG_0001", "IMG_0001 2", "IMG_0001 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvertOptions options;
        options.title = c.title;
        options.databaseName = c.databaseName;
        EXPECT_EQ(Utf8ToWindows1252(DatabaseNameFor(options)), c.stored);
        const Result<std::vector<std::uint8_t>> database = ConvertPicture(picture, options, 0);
        ASSERT_TRUE(database.Ok());
        PalmDatabase parsed;
        // ReadPalmDatabase returns 1 when the bytes parse, and the parsed name field must equal
        // the Windows-1252 form checked just above.
        ASSERT_EQ(ReadPalmDatabase(database.Value().data(), database.Value().size(), parsed), 1);
        EXPECT_EQ(parsed.name, c.stored);
    }
}
