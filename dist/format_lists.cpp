// Writes a desktop file from its template with the format table's lists filled in, so the
// shell completion, the desktop entry, the thumbnailer entry and the manual pages name the
// formats the programs really read. Run by the build:
//   quillmark-format-lists TEMPLATE OUTPUT
// Each @NAME@ of kPlaceholders is replaced; any other @UPPER_CASE@ word is an error, so a
// misspelt placeholder never reaches a package.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "convert/picture_format.h"

namespace {

struct Placeholder {
    std::string_view name;
    std::string (*text)();
};

constexpr Placeholder kPlaceholders[] = {
    // bash's extglob alternatives for _filedir: every extension the tool takes as input.
    {"@COMPLETION_EXTENSIONS@", [] { return JoinExtensions(FormatSet::kAll, "", "|"); }},
    // What the dialog opens.
    {"@DESKTOP_MIME_TYPES@", [] { return JoinMimeTypes(FormatSet::kAll, ";"); }},
    // The desktop thumbnails the pictures it reads by itself; ours are the databases.
    {"@THUMBNAILER_MIME_TYPES@", [] { return JoinMimeTypes(FormatSet::kWritten, ";"); }},
    // The manual pages' list of input extensions, one roff line each: the pictures', then
    // "and" and our own database's.
    {"@MAN_INPUT_EXTENSIONS@",
     [] {
         return JoinExtensions(FormatSet::kPictures, ".BR .", " ,\n") + " ,\nand\n" +
                JoinExtensions(FormatSet::kWritten, ".B .", "\n");
     }},
    // The formats whose first bytes choose the reader, in the table's order.
    {"@MAN_FORMAT_NAMES@", [] { return JoinFormatNames(FormatSet::kAll, ", "); }},
};

bool IsPlaceholderChar(char c)
{
    return (c >= 'A' && c <= 'Z') || c == '_';
}

// `text` with every placeholder filled in; false, with the unknown word in `unknown`, when
// a word shaped like a placeholder is none of them.
bool Fill(const std::string& text, std::string& out, std::string& unknown)
{
    out.clear();
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] != '@') {
            out += text[at++];
            continue;
        }
        std::size_t end = at + 1;
        while (end < text.size() && IsPlaceholderChar(text[end]))
            ++end;
        if (end == at + 1 || end >= text.size() || text[end] != '@') {
            out += text[at++];
            continue;
        }
        const std::string_view word(text.data() + at, end + 1 - at);
        bool known = false;
        for (const Placeholder& placeholder : kPlaceholders) {
            if (placeholder.name == word) {
                out += placeholder.text();
                known = true;
            }
        }
        if (!known) {
            unknown = std::string(word);
            return false;
        }
        at = end + 1;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillmark-format-lists TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "quillmark-format-lists: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!FormatTableIsConsistent()) {
        std::fprintf(stderr, "quillmark-format-lists: the format table breaks its own rules\n");
        return 1;
    }
    std::string out;
    std::string unknown;
    if (!Fill(text, out, unknown)) {
        std::fprintf(stderr, "quillmark-format-lists: %s: unknown placeholder %s\n", argv[1], unknown.c_str());
        return 1;
    }
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out;
    file.close();
    if (!file) {
        std::fprintf(stderr, "quillmark-format-lists: cannot write %s\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
