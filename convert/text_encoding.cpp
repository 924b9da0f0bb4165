/*
 * Converts text between the handheld's Windows-1252 bytes and UTF-8, and walks UTF-8 to count,
 * cut, fold case and escape it. Every walk steps through DecodeUtf8, so all of them agree on where
 * a character ends, and each invalid byte is one character of length 1. kHighControlsBlock serves
 * both directions: a byte 0x80..0x9F indexes it when decoding, and EncodeWindows1252 searches it
 * for that index when encoding. FoldCaseUtf8 folds by encoding one character to Windows-1252,
 * folding that byte and decoding it back.
 */
#include "convert/text_encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace {

// Windows-1252 0x80 to 0x9F. The undefined five decode to the C1 control of the same
// number, as the code page's own converter does.
constexpr std::array<char32_t, 32> kHighControlsBlock = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// One step through UTF-8: a character and its length, or kInvalid and length 1.
constexpr char32_t kInvalid = 0xFFFFFFFF;
struct Utf8Step {
    char32_t character;
    std::size_t length;
};

bool IsContinuation(std::uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

// The shortest form only, no surrogates, nothing above U+10FFFF: the second byte's range
// depends on the lead byte, the rest are plain continuation bytes.
Utf8Step DecodeUtf8(std::string_view text, std::size_t at)
{
    // byte(i) reads text[at + i] unchecked: callers pass at < size, and byte(1) onward is read
    // only after the at + length check below.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    char32_t character = 0;
    // Example: C3 A9 has a two-byte lead, so character starts as 0x03.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        character = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        character = lead & 0x0F;
        // A lead of E0 needs a second byte of at least A0, and ED allows at most 9F; this rejects
        // overlong three-byte forms and the surrogates. The F0 and F4 limits do the same for
        // overlong four-byte forms and for values above U+10FFFF.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        character = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // 0x80..0xC1 and 0xF5 upward: continuation bytes, overlong two-byte leads and leads past
        // U+10FFFF.
        return {kInvalid, 1};
    }
    if (at + length > text.size() || byte(1) < low || byte(1) > high)
        return {kInvalid, 1};
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(byte(i)))
            return {kInvalid, 1};
        // For C3 A9: (0x03 << 6) | 0x29 = 0xE9.
        character = (character << 6) | (byte(i) & 0x3F);
    }
    return {character, length};
}

void AppendUtf8(std::string& out, char32_t character)
{
    const auto put = [&](unsigned value) { out.push_back(static_cast<char>(value)); };
    // The reverse of DecodeUtf8's shifts: 0xE9 gives 0xC0|3 = C3, then 0x80|0x29 = A9. Its one
    // caller passes bytes or table entries, all below 0x10000.
    if (character < 0x80) {
        put(character);
    } else if (character < 0x800) {
        put(0xC0 | (character >> 6));
        put(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        put(0xE0 | (character >> 12));
        put(0x80 | ((character >> 6) & 0x3F));
        put(0x80 | (character & 0x3F));
    } else {
        put(0xF0 | (character >> 18));
        put(0x80 | ((character >> 12) & 0x3F));
        put(0x80 | ((character >> 6) & 0x3F));
        put(0x80 | (character & 0x3F));
    }
}

char EncodeWindows1252(char32_t character)
{
    // Here the code point is the byte itself. 0x80..0x9F fall through to the table search, where
    // an undefined byte's entry equals its own number, so U+0081 encodes back to 0x81.
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF))
        return static_cast<char>(character);
    for (std::size_t i = 0; i < kHighControlsBlock.size(); ++i) {
        if (kHighControlsBlock[i] == character)
            return static_cast<char>(0x80 + i);
    }
    // '?' stands both for a missing character and for '?' itself; CharactersWindows1252Lacks tells
    // them apart.
    return '?';
}

// Characters that draw nothing yet reorder the line or break it, so a name holding them
// could make a printed line read as something else.
bool IsInvisibleFormatting(char32_t character)
{
    return character == 0x061C || (character >= 0x200B && character <= 0x200F) ||
           (character >= 0x2028 && character <= 0x202E) || (character >= 0x2066 && character <= 0x2069) ||
           character == 0xFEFF;
}

void AppendEscape(std::string& out, const char* format, unsigned value)
{
    char text[16];
    // Each format used writes a backslash, a letter and at most four hex digits, well inside the
    // 16 bytes.
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

}  // namespace

std::string Utf8ToWindows1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const Utf8Step step = DecodeUtf8(utf8, at);
        // One output byte per step: a three-byte sequence becomes one byte, and each invalid byte
        // one '?'.
        out.push_back(step.character == kInvalid ? '?' : EncodeWindows1252(step.character));
        at += step.length;
    }
    return out;
}

std::vector<std::string> CharactersWindows1252Lacks(std::string_view utf8)
{
    std::vector<std::string> lacking;
    for (std::size_t at = 0; at < utf8.size();) {
        const Utf8Step step = DecodeUtf8(utf8, at);
        if (step.character == kInvalid || EncodeWindows1252(step.character) == '?') {
            std::string character(utf8.substr(at, step.length));
            // A typed '?' also encodes to '?', so it is skipped here. The linear find keeps each
            // first appearance in order.
            if (character != "?" && std::find(lacking.begin(), lacking.end(), character) == lacking.end())
                lacking.push_back(std::move(character));
        }
        at += step.length;
    }
    return lacking;
}

std::string Windows1252ToUtf8(std::string_view windows1252)
{
    std::string out;
    // Only a hint: table entries above U+07FF take three bytes, so the string can still grow.
    out.reserve(windows1252.size() * 2);
    for (const char c : windows1252) {
        const auto byte = static_cast<std::uint8_t>(c);
        // Every other byte is its own code point, so 0xE9 becomes C3 A9.
        AppendUtf8(out, byte >= 0x80 && byte <= 0x9F ? kHighControlsBlock[byte - 0x80] : char32_t{byte});
    }
    return out;
}

std::size_t Utf8CharacterCount(std::string_view utf8)
{
    std::size_t count = 0;
    // count rises once per step, whatever the step's length.
    for (std::size_t at = 0; at < utf8.size(); ++count)
        at += DecodeUtf8(utf8, at).length;
    return count;
}

std::string Utf8Prefix(std::string_view utf8, std::size_t characters)
{
    std::size_t at = 0;
    // DecodeUtf8 never returns a length past the end, so at stays within utf8 and the cut falls
    // between steps.
    for (std::size_t count = 0; count < characters && at < utf8.size(); ++count)
        at += DecodeUtf8(utf8, at).length;
    return std::string(utf8.substr(0, at));
}

std::string EscapeForDisplay(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = DecodeUtf8(text, at);
        const char32_t c = step.character;
        // Invalid is tested first and escapes the raw byte, so a lone 0xFF prints as \xff.
        if (c == kInvalid)
            AppendEscape(out, "\\x%02x", static_cast<std::uint8_t>(text[at]));
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7F)
            AppendEscape(out, "\\x%02x", static_cast<unsigned>(c));
        else if ((c >= 0x80 && c <= 0x9F) || IsInvisibleFormatting(c))
            AppendEscape(out, "\\u%04x", static_cast<unsigned>(c));
        else
            out.append(text.substr(at, step.length));
        at += step.length;
    }
    return out;
}

char FoldWindows1252Case(char byte)
{
    const auto code = static_cast<std::uint8_t>(byte);
    // 0xC0..0xDE gain 0x20 (0xC9 becomes 0xE9); 0xD7 lies in that run but is excluded, so it
    // stays.
    if ((code >= 'A' && code <= 'Z') || (code >= 0xC0 && code <= 0xDE && code != 0xD7))
        return static_cast<char>(code + 0x20);
    switch (code) {
    case 0x8A:  // Š
    case 0x8C:  // Œ
    case 0x8E:  // Ž
        return static_cast<char>(code + 0x10);
    case 0x9F:  // Ÿ
        return static_cast<char>(0xFF);
    default:
        return byte;
    }
}

std::string FoldCaseUtf8(std::string_view utf8)
{
    std::string folded;
    folded.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const Utf8Step step = DecodeUtf8(utf8, at);
        // Only a character the code page stores can be an upper-case letter it knows.
        const std::string stored = step.character == kInvalid ? std::string("?")
                                                               : Utf8ToWindows1252(utf8.substr(at, step.length));
        // A valid character comes back as one byte; one the code page lacks comes back as '?' and
        // stays. Example: C3 89 stores as 0xC9, folds to 0xE9 and is written as C3 A9.
        const char lower = stored.size() == 1 && stored[0] != '?' ? FoldWindows1252Case(stored[0]) : stored[0];
        // Only a changed byte is encoded again, so characters the code page lacks and invalid
        // bytes are copied byte for byte.
        if (step.character != kInvalid && lower != stored[0])
            folded += Windows1252ToUtf8(std::string_view(&lower, 1));
        else
            folded.append(utf8.substr(at, step.length));
        at += step.length;
    }
    return folded;
}

std::string_view TrimSpace(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    // find_last_not_of cannot be npos once first was found: "  ab \n" gives first 2, last 3,
    // length 2.
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}
