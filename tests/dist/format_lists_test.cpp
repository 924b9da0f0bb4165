#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "convert/picture_format.h"
#include "support/test_env.h"

namespace {

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The text after `key` on the one line that starts with it (after its indent).
std::string ValueOf(const std::string& text, const std::string& key)
{
    std::string found;
    int count = 0;
    for (const std::string& line : Lines(text)) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos && line.compare(start, key.size(), key) == 0) {
            found = line.substr(start + key.size());
            ++count;
        }
    }
    EXPECT_EQ(count, 1) << key;
    return found;
}

std::multiset<std::string> Split(const std::string& text, char separator)
{
    std::multiset<std::string> items;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        items.insert(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// Read straight off the table, not through the calls that made the files.
std::multiset<std::string> TableItems(bool mimeTypes, bool writtenOnly)
{
    std::multiset<std::string> items;
    for (const PictureFormat& format : kPictureFormats) {
        if (writtenOnly && !format.written)
            continue;
        for (const std::string_view item : mimeTypes ? format.mimeTypes : format.extensions) {
            if (!item.empty())
                items.insert(std::string(item));
        }
    }
    return items;
}

const std::filesystem::path kBuilt = QM_FORMAT_LISTS_DIR;
const std::filesystem::path kSource = QM_SOURCE_DIR;

}  // namespace

// What the package installs names exactly the table's formats: each extension and MIME type
// once, none missing and none left over from a hand-kept list.
TEST(FormatLists, GeneratedFilesAgreeWithTheFormatTable)
{
    const std::string completion = ReadText(kBuilt / "quillmark-cli.bash-completion");
    std::string pictures = ValueOf(completion, "local pictures=");
    ASSERT_GE(pictures.size(), 2u);
    EXPECT_EQ(pictures.front(), '\'');
    EXPECT_EQ(pictures.back(), '\'');
    EXPECT_EQ(Split(pictures.substr(1, pictures.size() - 2), '|'), TableItems(false, false));

    // A desktop file ends each type with ';'.
    const std::string desktop = ValueOf(ReadText(kBuilt / "quillmark.desktop"), "MimeType=");
    ASSERT_FALSE(desktop.empty());
    EXPECT_EQ(desktop.back(), ';');
    EXPECT_EQ(Split(desktop, ';'), TableItems(true, false));

    const std::string thumbnailer = ValueOf(ReadText(kBuilt / "quillmark.thumbnailer"), "MimeType=");
    ASSERT_FALSE(thumbnailer.empty());
    EXPECT_EQ(thumbnailer.back(), ';');
    EXPECT_EQ(Split(thumbnailer, ';'), TableItems(true, true));

    // The manual pages list every input extension, one roff line each, the database's last.
    for (const char* page : {"quillmark-cli.1", "quillmark.1"}) {
        SCOPED_TRACE(page);
        const std::filesystem::path path = kBuilt / page;
        if (!std::filesystem::exists(path))
            continue;  // the dialog's page is made with the dialog only
        // The list follows "extensions, in any case:" and ends with the one ".B" line.
        std::multiset<std::string> listed;
        bool inList = false;
        for (const std::string& line : Lines(ReadText(path))) {
            if (line.find("extensions, in any case:") != std::string::npos) {
                inList = true;
            } else if (inList && line.rfind(".BR .", 0) == 0) {
                listed.insert(line.substr(5, line.find(' ', 5) - 5));
            } else if (inList && line.rfind(".B .", 0) == 0) {
                listed.insert(line.substr(4));
                break;
            } else if (inList && line != "and") {
                ADD_FAILURE() << "a line inside the list: " << line;
                break;
            }
        }
        EXPECT_EQ(listed, TableItems(false, false));
        EXPECT_EQ(ReadText(path).find('@'), std::string::npos);
    }

    // The type the thumbnailer claims is the one our MIME package defines, by the same globs.
    const std::string mimePackage = ReadText(kSource / "dist" / "quillmark-mime.xml");
    for (const PictureFormat& format : kPictureFormats) {
        if (!format.written)
            continue;
        EXPECT_NE(mimePackage.find("<mime-type type=\"" + std::string(format.mimeTypes[0]) + "\">"), std::string::npos);
        for (const std::string_view extension : format.extensions) {
            if (!extension.empty()) {
                EXPECT_NE(mimePackage.find("<glob pattern=\"*." + std::string(extension) + "\"/>"), std::string::npos)
                    << extension;
            }
        }
    }
}

// Each generated file is its template with the lists filled in, and nothing else changed;
// the templates themselves name no format, so the table is the only place to add one.
TEST(FormatLists, GeneratedFilesAreTheirTemplatesFilledIn)
{
    struct Case { std::filesystem::path source; const char* built; const char* filledKey; };
    const Case cases[] = {
        {kSource / "dist" / "quillmark-cli.bash-completion.in", "quillmark-cli.bash-completion", "local pictures="},
        {kSource / "dist" / "quillmark.thumbnailer.in", "quillmark.thumbnailer", "MimeType="},
        {kSource / "app" / "quillmark.desktop.in", "quillmark.desktop", "MimeType="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.built);
        const std::string templateText = ReadText(c.source);
        const std::vector<std::string> templateLines = Lines(templateText);
        const std::vector<std::string> builtLines = Lines(ReadText(kBuilt / c.built));
        ASSERT_EQ(builtLines.size(), templateLines.size());
        int filled = 0;
        for (std::size_t i = 0; i < builtLines.size(); ++i) {
            if (builtLines[i] != templateLines[i]) {
                EXPECT_NE(templateLines[i].find(c.filledKey), std::string::npos) << templateLines[i];
                EXPECT_EQ(builtLines[i].find('@'), std::string::npos) << builtLines[i];
                ++filled;
            }
        }
        EXPECT_EQ(filled, 1);
        for (const PictureFormat& format : kPictureFormats) {
            for (const std::string_view mimeType : format.mimeTypes) {
                if (!mimeType.empty()) {
                    EXPECT_EQ(templateText.find(std::string(mimeType)), std::string::npos) << mimeType;
                }
            }
            for (const std::string_view extension : format.extensions) {
                if (!extension.empty() && extension != "pdb" && extension != "png") {
                    EXPECT_EQ(templateText.find("|" + std::string(extension)), std::string::npos) << extension;
                }
            }
        }
    }
}

// A misspelt placeholder stops the build instead of reaching a package; an '@' that is not
// a placeholder (bash's extglob, a mail address) passes through.
TEST(FormatLists, GeneratorFillsKnownPlaceholdersAndRefusesOthers)
{
    const TempDir dir;
    struct Case { const char* name; std::string text; int status; std::string expected; };
    const Case cases[] = {
        {"filled", "x='@COMPLETION_EXTENSIONS@'\n", 0, "x='" + JoinExtensions(FormatSet::kAll, "", "|") + "'\n"},
        {"other @ kept", "_filedir \"@($p)\" a@b.example @ @@\n", 0, "_filedir \"@($p)\" a@b.example @ @@\n"},
        {"thumbnailer", "MimeType=@THUMBNAILER_MIME_TYPES@", 0, "MimeType=image/x-palm-image-database;"},
        {"unknown", "MimeType=@DESKTOP_MIME_TYPE@\n", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.Path(std::string(c.name) + ".in");
        const std::string out = dir.Path(c.name);
        std::ofstream(in, std::ios::binary) << c.text;
        const std::string command = std::string("'") + QM_FORMAT_LISTS_PATH + "' '" + in + "' '" + out + "' 2>/dev/null";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        if (c.status == 0) {
            EXPECT_EQ(ReadText(out), c.expected);
        } else {
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

// The built completion offers, after convert, a file of every extension in the table and
// nothing else.
TEST(FormatLists, CompletionOffersEveryExtensionOfTheTable)
{
    const char* library = "/usr/share/bash-completion/bash_completion";
    if (!std::filesystem::exists(library))
        GTEST_SKIP() << "bash-completion is not installed";
    const TempDir dir;
    std::set<std::string> expected;
    for (const PictureFormat& format : kPictureFormats) {
        for (const std::string_view extension : format.extensions) {
            if (extension.empty())
                continue;
            const std::string file = dir.Path("a." + std::string(extension));
            std::ofstream(file) << "x";
            expected.insert(file);
        }
    }
    std::ofstream(dir.Path("notes.txt")) << "x";
    std::ofstream(dir.Path("a.tif")) << "x";
    const std::string script = (kBuilt / "quillmark-cli.bash-completion").string();
    const std::string run = "bash -c 'source " + std::string(library) + " && source \"$0\" && " +
                            "COMP_WORDS=(quillmark-cli convert \"$1/\") && COMP_CWORD=2 && " +
                            "COMP_LINE=\"${COMP_WORDS[*]}\" && COMP_POINT=${#COMP_LINE} && " +
                            "_quillmark_cli quillmark-cli \"$1/\" convert && printf \"%s\\n\" \"${COMPREPLY[@]}\"' '" +
                            script + "' '" + dir.Root().string() + "'";
    const ShellRun offered = RunShell(run);
    EXPECT_EQ(offered.status, 0);
    std::set<std::string> got;
    for (const std::string& line : Lines(offered.out)) {
        if (!line.empty())
            got.insert(line);
    }
    EXPECT_EQ(got, expected);
}
