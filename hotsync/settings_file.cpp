#include "hotsync/settings_file.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "hotsync/install_aide_choice.h"
#include "hotsync/user_folders.h"
#include "image/file_bytes.h"
#include "image/regular_file.h"
#include "convert/text_encoding.h"

namespace {

// A settings file holds a few dozen short lines; a larger one is not read.
constexpr std::int64_t kMaxSettingsFileBytes = std::int64_t{4} << 20;

bool IsIniSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}


int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Appends one UTF-16 code unit as UTF-8, as the store's text would carry it.
void AppendCodeUnit(std::string& out, unsigned unit)
{
    unit &= 0xFFFF;
    if (unit < 0x80) {
        out += static_cast<char>(unit);
    } else if (unit < 0x800) {
        out += static_cast<char>(0xC0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    }
}

// One logical line: where it starts, how long it is and where its first '=' outside quotes
// is (npos for none). A line break inside quotes or after a backslash continues the line,
// a ';' outside quotes ends it, and a line starting with ';' is a comment.
struct IniLine {
    std::size_t start = 0;
    std::size_t length = 0;
    std::size_t equals = std::string_view::npos;
};

bool NextIniLine(std::string_view data, std::size_t& pos, IniLine& line)
{
    bool inQuotes = false;
    line.equals = std::string_view::npos;
    line.start = pos;
    while (line.start < data.size() && IsIniSpace(data[line.start]))
        ++line.start;
    std::size_t i = line.start;
    while (i < data.size()) {
        const char ch = data[i++];
        if (ch == '=') {
            if (!inQuotes && line.equals == std::string_view::npos)
                line.equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == line.start + 1) {
                ++line.start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < data.size()) {
                const char escaped = data[i++];
                if (i < data.size()) {
                    const char next = data[i];
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            if (i == line.start + 1) {
                while (i < data.size() && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < data.size() && IsIniSpace(data[i]))
                    ++i;
                line.start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    line.length = i - line.start;
    return line.length > 0;
}

// A group or key name: '\' stands for '/', %XX and %UXXXX for a character; other bytes are
// taken as Latin-1.
std::string UnescapeKey(std::string_view key)
{
    std::string result;
    std::size_t i = 0;
    while (i < key.size()) {
        const char ch = key[i];
        if (ch == '\\') {
            result += '/';
            ++i;
            continue;
        }
        if (ch != '%' || i == key.size() - 1) {
            AppendCodeUnit(result, static_cast<unsigned char>(ch));
            ++i;
            continue;
        }
        const std::size_t digits = key[i + 1] == 'U' ? 4 : 2;
        const std::size_t first = key[i + 1] == 'U' ? i + 2 : i + 1;
        unsigned value = 0;
        bool ok = first + digits <= key.size();
        for (std::size_t d = 0; ok && d < digits; ++d) {
            const int digit = HexValue(key[first + d]);
            ok = digit >= 0;
            value = value * 16 + static_cast<unsigned>(digit < 0 ? 0 : digit);
        }
        if (!ok) {
            result += '%';
            ++i;
            continue;
        }
        AppendCodeUnit(result, value);
        i = first + digits;
    }
    return result;
}

void ChopTrailingBlanks(std::string& text, std::size_t limit)
{
    while (text.size() > limit && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
}

// The length of the valid UTF-8 sequence at the start of `text`, 0 when it is not one, or
// -1 when `text` ends inside a sequence that could still have been valid.
int Utf8SequenceLength(std::string_view text)
{
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(0);
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned low = 0x80;  // the range of the second byte, narrower after some leads
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<std::size_t>(i) >= text.size())
            return -1;
        const unsigned next = byte(static_cast<std::size_t>(i));
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

// The text as the dialog's store decodes the file's UTF-8: each byte that starts no valid
// sequence becomes U+FFFD, and a sequence cut off by the end of
// `text` (a run of the value between escapes, quotes and commas) is dropped.
std::string RepairUtf8(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    while (!text.empty()) {
        const int length = Utf8SequenceLength(text);
        if (length < 0)
            break;
        if (length == 0) {
            result += "\xEF\xBF\xBD";
            text.remove_prefix(1);
            continue;
        }
        result.append(text.substr(0, static_cast<std::size_t>(length)));
        text.remove_prefix(static_cast<std::size_t>(length));
    }
    return result;
}

// The text of a value after its '='. `isList` tells that an unquoted ',' made it a list,
// which is never one text.
class CValueReader {
public:
    explicit CValueReader(std::string_view value) : str(value) {}

    std::string Read(bool& isList)
    {
        SkipBlanks();
        std::size_t chopLimit = result.size();
        while (i < str.size()) {
            const char ch = str[i];
            if (ch == '\\') {
                ++i;
                if (i >= str.size())
                    break;
                ReadEscape();
                chopLimit = result.size();
            } else if (ch == '"') {
                ++i;
                currentIsQuoted = true;
                inQuotes = !inQuotes;
                if (!inQuotes) {
                    SkipBlanks();
                    chopLimit = result.size();
                }
            } else if (ch == ',' && !inQuotes) {
                if (!currentIsQuoted)
                    ChopTrailingBlanks(result, chopLimit);
                listed = true;
                result.clear();
                currentIsQuoted = false;
                ++i;
                SkipBlanks();
                chopLimit = result.size();
            } else {
                std::size_t j = i + 1;
                while (j < str.size() && str[j] != '\\' && str[j] != '"' && str[j] != ',')
                    ++j;
                result.append(RepairUtf8(str.substr(i, j - i)));
                i = j;
            }
        }
        if (!currentIsQuoted)
            ChopTrailingBlanks(result, chopLimit);
        isList = listed;
        return result;
    }

private:
    void SkipBlanks()
    {
        while (i < str.size() && (str[i] == ' ' || str[i] == '\t'))
            ++i;
    }

    // After a backslash: a C escape, \xHH..., \ooo, a line continuation or a dropped character.
    void ReadEscape()
    {
        const char ch = str[i++];
        switch (ch) {
        case 'a': result += '\a'; return;
        case 'b': result += '\b'; return;
        case 'f': result += '\f'; return;
        case 'n': result += '\n'; return;
        case 'r': result += '\r'; return;
        case 't': result += '\t'; return;
        case 'v': result += '\v'; return;
        case '"': case '?': case '\'': case '\\': result += ch; return;
        default: break;
        }
        if (ch == 'x') {
            if (i < str.size() && HexValue(str[i]) >= 0)
                ReadNumber(16);
        } else if (ch >= '0' && ch <= '7') {
            --i;
            ReadNumber(8);
        } else if (ch == '\n' || ch == '\r') {
            if (i < str.size() && (str[i] == '\n' || str[i] == '\r') && str[i] != ch)
                ++i;
        }
    }

    void ReadNumber(unsigned base)
    {
        unsigned value = 0;
        while (i < str.size()) {
            const int digit = HexValue(str[i]);
            if (digit < 0 || static_cast<unsigned>(digit) >= base)
                break;
            value = value * base + static_cast<unsigned>(digit);
            ++i;
        }
        AppendCodeUnit(result, value);
    }

    std::string_view str;
    std::size_t i = 0;
    std::string result;
    bool inQuotes = false;
    bool currentIsQuoted = false;
    bool listed = false;
};

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The text a stored value stands for: "@@..." is a text that starts with '@', @String(...)
// and @ByteArray(...) hold text, and any other @Type(...) is not text.
std::string TypedValueText(const std::string& value)
{
    if (value.empty() || value.front() != '@')
        return value;
    if (value.back() == ')') {
        for (const std::string_view textType : {std::string_view{"@String("}, std::string_view{"@ByteArray("}}) {
            if (StartsWith(value, textType))
                return value.substr(textType.size(), value.size() - textType.size() - 1);
        }
        for (const std::string_view otherType : {"@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point(", "@Invalid("}) {
            if (StartsWith(value, otherType))
                return {};
        }
    }
    return StartsWith(value, "@@") ? value.substr(1) : value;
}

// The group that a [...] line opens, with its trailing '/'; "" for the General group.
std::string GroupPrefix(std::string_view line)
{
    const std::size_t close = line.find(']');
    const std::string_view name = TrimSpace(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
    const auto equalsFolded = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
            if (x != b[i])
                return false;
        }
        return true;
    };
    if (equalsFolded(name, "general"))
        return {};
    if (equalsFolded(name, "%general"))
        return std::string{name.substr(1)} + "/";
    return UnescapeKey(name) + "/";
}

}  // namespace

std::string DefaultSettingsFilePath()
{
    return ConfigFolder() + "/" + kSettingsOrganization + "/" + kSettingsApplication + ".conf";
}

std::string FindSettingsText(std::string_view text, std::string_view key)
{
    if (StartsWith(text, "\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // The dialog's store reads a file's groups lazily: for a key with a group it reads only
    // the group whose name is the greatest one not after the key, and only when the key
    // starts with that name. So [InstallAide\Alt] hides [InstallAide] from
    // InstallAide/Root, and a General line never gives such a key.
    std::string section;  // the one group the key is read from, with its trailing '/'
    const bool grouped = key.find('/') != std::string_view::npos;
    if (grouped) {
        std::string best;
        bool any = false;
        std::size_t pos = 0;
        IniLine line;
        while (NextIniLine(text, pos, line)) {
            const std::string_view content = text.substr(line.start, line.length);
            if (content.front() != '[')
                continue;
            std::string name = GroupPrefix(content);
            if (!name.empty())
                name.pop_back();
            if (std::string_view{name} <= key && (!any || name > best)) {
                best = std::move(name);
                any = true;
            }
        }
        if (!any || best.empty() || !StartsWith(key, best))
            return {};
        section = best + "/";
    }
    std::string group;
    std::string found;
    std::size_t pos = 0;
    IniLine line;
    while (NextIniLine(text, pos, line)) {
        const std::string_view content = text.substr(line.start, line.length);
        if (content.front() == '[') {
            group = GroupPrefix(content);
            continue;
        }
        if (line.equals == std::string_view::npos || group != section)
            continue;
        const std::size_t equals = line.equals - line.start;
        if (group + UnescapeKey(TrimSpace(content.substr(0, equals))) != key)
            continue;
        bool isList = false;
        const std::string value = CValueReader(content.substr(equals + 1)).Read(isList);
        found = isList ? std::string{} : TypedValueText(value);
    }
    return found;
}

void ReadInstallAideSettings(const std::string& path, InstallAideInputs& inputs)
{
    const FilePtr file(OpenRegularFile(path));
    if (!file)
        return;
    std::vector<std::uint8_t> bytes;
    if (ReadBoundedFile(file.get(), kMaxSettingsFileBytes, BeyondBound::kRefuse, bytes) != BoundedRead::kRead)
        return;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    inputs.backend = FindSettingsText(text, kInstallAideBackendKey);
    inputs.root = FindSettingsText(text, kInstallAideRootKey);
}
