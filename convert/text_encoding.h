#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text the handheld stores (database and image names) is Windows-1252; text on the
// command line and in files we print is UTF-8.
//
// Each invalid UTF-8 byte (a stray continuation byte, a sequence cut short, an overlong
// or surrogate form, a lead byte above U+10FFFF) counts as one character of its own.

// The Windows-1252 bytes of `utf8`: one byte per character. A character with no code,
// and each invalid byte, becomes '?'. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) are what U+0081, U+008D, U+008F, U+0090 and U+009D
// encode to, so every byte survives Windows1252ToUtf8 and back.
[[nodiscard]] std::string Utf8ToWindows1252(std::string_view utf8);
// The characters of `utf8` that Utf8ToWindows1252 stores as '?' (those the code page
// lacks, and invalid bytes), each once, in the order they first appear, as the UTF-8 bytes
// they were (an invalid byte alone). Empty when every character is stored as it is; a
// '?' typed as such is not listed.
[[nodiscard]] std::vector<std::string> CharactersWindows1252Lacks(std::string_view utf8);
// The UTF-8 text of Windows-1252 bytes; never fails.
[[nodiscard]] std::string Windows1252ToUtf8(std::string_view windows1252);
// How many characters `utf8` holds, counted as Utf8ToWindows1252 counts them.
[[nodiscard]] std::size_t Utf8CharacterCount(std::string_view utf8);
// The first `characters` characters of `utf8`, never ending inside a sequence.
[[nodiscard]] std::string Utf8Prefix(std::string_view utf8, std::size_t characters);

// `text` without the white space (space, tab, line feed, vertical tab, form feed, carriage
// return) at either end: how every line of a settings or list file is read.
[[nodiscard]] std::string_view TrimSpace(std::string_view text);

// Case, as the handheld and a memory card's file system ignore it: every letter the
// handheld's character set has in both cases (A-Z, the accented letters of Latin-1, Š, Œ,
// Ž, Ÿ) compares as its lower-case form.
// The lower-case form of one Windows-1252 byte; any byte that is no upper-case letter as it is.
[[nodiscard]] char FoldWindows1252Case(char byte);
// `utf8` with those letters in lower case; every other character and invalid byte kept as it is.
[[nodiscard]] std::string FoldCaseUtf8(std::string_view utf8);

// `text` made safe to print on a terminal, one line per call: control characters
// (C0, DEL, C1), invalid UTF-8 bytes and the invisible characters that reorder or break
// lines are written as C-style escapes (\n, \t, \x1b, \xff, \u202e), and a backslash
// as \\, so no stored text can forge a line or control the terminal. Valid printable
// UTF-8, letters of any script included, is kept as it is.
[[nodiscard]] std::string EscapeForDisplay(std::string_view text);
