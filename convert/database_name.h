#pragma once

#include <set>
#include <string>
#include <vector>

#include "convert/convert_options.h"

// On the handheld a database is known by its name alone: a second database of the same
// name replaces the first, and the HotSync queue names each file after it. The name is
// the title's first kMaxDatabaseNameChars characters as stored (Windows-1252, one byte a
// character). Names here are UTF-8, as titles are. kMaxDatabaseNameChars is with the
// options, which hold a name to that length.

// The database name a title makes: its first kMaxDatabaseNameChars characters (as
// TitleChars counts them), never cut inside a character.
[[nodiscard]] std::string DatabaseNameOf(const std::string& title);
// The name ConvertPicture gives the database for `options`: options.databaseName when
// set, else DatabaseNameOf(options.title).
[[nodiscard]] std::string DatabaseNameFor(const ConvertOptions& options);
// What two database names are compared by: the stored bytes (Windows-1252) with every
// letter of that set folded to lower case ("IMG" and "img", "Été" and "été", "ŠŒŽŸ" and
// "šœžÿ"). Two titles whose differing characters are all stored as '?' make one name,
// and a memory card's file system takes "IMG" and "img" for one file name, so either
// pair counts as a clash. This is the engine's one case-folding rule: queues, batches,
// user names and the page's .zip all compare through it.
[[nodiscard]] std::string DatabaseNameKey(const std::string& name);
// `base` numbered for a clash: "IMG_0001 2". The suffix is kept whole within
// kMaxDatabaseNameChars; the base is cut to make room, never inside a character.
[[nodiscard]] std::string NumberedDatabaseName(const std::string& base, int number);

// A database name handed out for one picture of a run.
struct DatabaseName {
    std::string name;    // unique within the run; goes into ConvertOptions::databaseName
    std::string wanted;  // DatabaseNameOf(title): what the picture would have been named
    [[nodiscard]] bool Renamed() const { return name != wanted; }
};

// Hands out the database names of one run (a batch of the tool, the dialog or the page),
// each unique under DatabaseNameKey: the first picture of a name keeps it, the next
// ones take the first free "NAME 2", "NAME 3", ... Not thread-safe: a run names its
// pictures before it converts them.
class CDatabaseNamer {
public:
    // The name for the next picture titled `title`.
    [[nodiscard]] DatabaseName Take(const std::string& title);
    // Marks `name` as taken without handing it out (a name kept in the queue, say), so no
    // later Take gives it.
    void Reserve(const std::string& name);
    // Every name Take changed, in the order handed out.
    [[nodiscard]] const std::vector<DatabaseName>& Renamed() const { return renamed; }

private:
    std::set<std::string> taken;  // DatabaseNameKey of each name had
    std::vector<DatabaseName> renamed;
};

// The note on a renamed database for a person: "renamed \"IMG_0001 2\": \"IMG_0001\" is taken"
// (kRenamedDatabaseText). Names stay as they are: a front end escapes what it prints.
[[nodiscard]] std::string RenamedDatabaseNote(const DatabaseName& name);
