#include "convert/database_name.h"

#include <cstddef>

#include "convert/convert_options.h"
#include "convert/messages.h"
#include "convert/text_encoding.h"

std::string DatabaseNameOf(const std::string& title)
{
    return Utf8Prefix(title, static_cast<std::size_t>(kMaxDatabaseNameChars));
}

std::string DatabaseNameFor(const ConvertOptions& options)
{
    return options.databaseName.empty() ? DatabaseNameOf(options.title) : options.databaseName;
}

namespace {

// A Windows-1252 byte with its letter folded to lower case; any other byte as it is.
char FoldWindows1252(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    // The upper case letters of the set's top half, but for the multiplication sign (0xD7),
    // sit 0x20 below their lower case; the four of the 0x80 row sit 0x10 below, and
    // Y with diaeresis, whose lower case is 0xFF, stands alone.
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7))
        return static_cast<char>(byte + 0x20);
    if (byte == 0x8A || byte == 0x8C || byte == 0x8E)
        return static_cast<char>(byte + 0x10);
    if (byte == 0x9F)
        return static_cast<char>(0xFF);
    return c;
}

}  // namespace

std::string DatabaseNameKey(const std::string& name)
{
    std::string key = Utf8ToWindows1252(name);
    for (char& c : key)
        c = FoldWindows1252(c);
    return key;
}

std::string NumberedDatabaseName(const std::string& base, int number)
{
    const std::string suffix = " " + std::to_string(number);
    const std::size_t room = static_cast<std::size_t>(kMaxDatabaseNameChars) - suffix.size();
    return Utf8Prefix(base, room) + suffix;
}

DatabaseName CDatabaseNamer::Take(const std::string& title)
{
    DatabaseName name{DatabaseNameOf(title), DatabaseNameOf(title)};
    // A number is tried at most once per name taken before, so the loop ends.
    for (int number = 2; !taken.insert(DatabaseNameKey(name.name)).second; ++number)
        name.name = NumberedDatabaseName(name.wanted, number);
    if (name.Renamed())
        renamed.push_back(name);
    return name;
}

void CDatabaseNamer::Reserve(const std::string& name)
{
    taken.insert(DatabaseNameKey(DatabaseNameOf(name)));
}

int CDatabaseNamer::IsTaken(const std::string& name) const
{
    return taken.count(DatabaseNameKey(DatabaseNameOf(name))) != 0 ? 1 : 0;
}

std::string RenamedDatabaseNote(const DatabaseName& name)
{
    return std::string(kRenamedDatabaseText) + " \"" + name.name + "\": \"" + name.wanted + "\" is taken";
}
