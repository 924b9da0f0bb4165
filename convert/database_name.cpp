/*
 * Derives database names from titles and keeps each name of a run distinct under a case-folded
 * key, numbering any clash from the wanted name.
 */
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

std::string DatabaseNameKey(const std::string& name)
{
    // Folding happens after conversion, so names that store the same bytes or differ only in case
    // give one key.
    std::string key = Utf8ToWindows1252(name);
    for (char& c : key)
        c = FoldWindows1252Case(c);
    return key;
}

std::string NumberedDatabaseName(const std::string& base, int number)
{
    const std::string suffix = " " + std::to_string(number);
    // The suffix is ASCII, so " 12" leaves the base three characters fewer.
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
    // The name is cut like a title first, so the key matches what Take computes.
    taken.insert(DatabaseNameKey(DatabaseNameOf(name)));
}

std::string RenamedDatabaseNote(const DatabaseName& name)
{
    return std::string(kRenamedDatabaseText) + " \"" + name.name + "\": \"" + name.wanted + "\" is taken";
}
