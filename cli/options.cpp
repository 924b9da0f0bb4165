/*
 * Parses the command line into options and operands by the rules each command gives, maps option
 * words to the engine's enums and back through small tables, checks fit boxes and job counts, and
 * prints usage and failure lines on standard error. Each Parse function leaves its output
 * untouched unless it accepts the text; ParseArguments likewise writes out only after the whole
 * list has parsed.
 */
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "convert/text_encoding.h"

namespace {

const OptionRule* FindLong(const std::vector<OptionRule>& rules, const std::string& name)
{
    for (const OptionRule& rule : rules) {
        if (name == rule.longName)
            return &rule;
    }
    return nullptr;
}

const OptionRule* FindShort(const std::vector<OptionRule>& rules, char name)
{
    for (const OptionRule& rule : rules) {
        // Rules with shortName 0 have no one-letter form and never match.
        if (rule.shortName != 0 && rule.shortName == name)
            return &rule;
    }
    return nullptr;
}

template <typename Enum>
struct NamedValue {
    const char* name;
    Enum value;
};

constexpr NamedValue<Depth> kDepthNames[] = {
    {"bw", Depth::kBlackWhite}, {"gray4", Depth::kGray4}, {"gray16", Depth::kGray16}};
constexpr NamedValue<Halftone> kHalftoneNames[] = {
    {"none", Halftone::kNone}, {"ordered", Halftone::kOrdered}, {"diffusion", Halftone::kErrorDiffusion},
    {"auto", Halftone::kAuto}};
constexpr NamedValue<Compression> kCompressionNames[] = {
    {"none", Compression::kNone}, {"rle", Compression::kRle}, {"lz77", Compression::kLz77}};

template <typename Enum, std::size_t N>
const char* NameIn(const NamedValue<Enum> (&table)[N], Enum value)
{
    for (const NamedValue<Enum>& row : table) {
        if (row.value == value)
            return row.name;
    }
    // '?' is returned for a value that no row names.
    return "?";
}

template <typename Enum, std::size_t N>
int LookUp(const std::string& text, const NamedValue<Enum> (&table)[N], Enum& value)
{
    for (const NamedValue<Enum>& row : table) {
        if (text == row.name) {
            value = row.value;
            return 1;
        }
    }
    return 0;
}

// A side of a fit box: digits only (no sign, no space), 1 to kMaxFitSide.
bool ParseFitSide(const std::string& text, int& side)
{
    int value = 0;
    const char* const end = text.data() + text.size();
    // from_chars accepts a leading minus, and this digits-only test refuses it, along with empty
    // text.
    const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // A number too big for int gives result_out_of_range, trailing text leaves stop short of end,
    // and '160' yields 160.
    if (!digitsOnly || error != std::errc{} || stop != end || value < 1 || value > kMaxFitSide)
        return false;
    side = value;
    return true;
}

}  // namespace

int ParseArguments(const std::vector<std::string>& args, const std::vector<OptionRule>& rules,
                   ParsedArguments& out, std::string& error)
{
    ParsedArguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // One character, '-' alone included, or anything not starting with '-' is an operand;
        // after '--', every argument is.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionRule* rule = nullptr;
        std::string value;
        bool hasValue = false;
        if (arg[1] == '-') {
            const std::size_t equals = arg.find('=');
            // '--fit=160x120' looks up 'fit' with value '160x120'; '--fit' looks up the whole
            // rest. An empty value after '=' still counts as given.
            rule = FindLong(rules, arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2));
            hasValue = equals != std::string::npos;
            if (hasValue)
                value = arg.substr(equals + 1);
        } else {
            rule = FindShort(rules, arg[1]);
            // Letters after a short option are its value, so '-oout.png' gives 'out.png'; '-hv' is
            // then refused as a flag given a value.
            hasValue = arg.size() > 2;
            if (hasValue)
                value = arg.substr(2);
        }
        if (rule == nullptr) {
            error = "unknown option " + EscapeForDisplay(arg);
            return 0;
        }
        if (!rule->takesValue && hasValue) {
            // The message names the long form even when the short form was typed.
            error = std::string("option --") + rule->longName + " takes no value";
            return 0;
        }
        if (rule->takesValue && !hasValue) {
            if (i + 1 >= args.size()) {
                error = std::string("option --") + rule->longName + " needs a value";
                return 0;
            }
            // The next argument is taken as the value whatever it looks like, even '--' or another
            // option.
            value = args[++i];
        }
        // Repeats are kept in order; nothing here refuses a second use of the same option.
        parsed.options.push_back({rule->longName, value});
    }
    out = std::move(parsed);
    return 1;
}

int ParseDepth(const std::string& text, Depth& depth)
{
    return LookUp(text, kDepthNames, depth);
}

int ParseDither(const std::string& text, Halftone& halftone)
{
    return LookUp(text, kHalftoneNames, halftone);
}

int ParseCompression(const std::string& text, Compression& compression)
{
    return LookUp(text, kCompressionNames, compression);
}

const char* OptionName(Depth depth)
{
    return NameIn(kDepthNames, depth);
}

const char* OptionName(Halftone halftone)
{
    return NameIn(kHalftoneNames, halftone);
}

const char* OptionName(Compression compression)
{
    return NameIn(kCompressionNames, compression);
}

int ParseFit(const std::string& text, FitBox& box)
{
    if (text == "none") {
        box = FitBox{};
        return 1;
    }
    // The first x or X splits the sides, so '160x120' gives 160 and 120.
    const std::size_t cross = text.find_first_of("xX");
    if (cross == std::string::npos)
        return 0;
    // "160 x 160", as the dialog's list writes it, is taken too.
    const auto side = [&text](std::size_t from, std::size_t to) {
        // Only spaces are trimmed: '160 x 160' parses, but a tab beside the x does not.
        while (from < to && text[from] == ' ')
            ++from;
        while (to > from && text[to - 1] == ' ')
            --to;
        return text.substr(from, to - from);
    };
    FitBox parsed;
    // The sides go into a local box first, so box keeps its old value if the height fails after
    // the width passed.
    if (!ParseFitSide(side(0, cross), parsed.width) || !ParseFitSide(side(cross + 1, text.size()), parsed.height))
        return 0;
    box = parsed;
    return 1;
}

int ParseJobs(const std::string& text, int& jobs)
{
    int value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars here accepts a leading minus, but any negative is below 1 and refused.
    if (text.empty() || error != std::errc{} || stop != end || value < 1 || value > kMaxJobs)
        return 0;
    jobs = value;
    return 1;
}

int UsageError(const std::string& command, const std::string& message)
{
    // An empty command gives "Try 'quillmark-cli --help'."; a named one is put before --help.
    std::fprintf(stderr, "quillmark-cli: %s\nTry 'quillmark-cli %s--help'.\n", message.c_str(),
                 command.empty() ? "" : (command + " ").c_str());
    return kExitUsage;
}

void ReportFailure(const std::string& path, const std::string& reason)
{
    std::string line = reason;
    // Line breaks in the reason become spaces, while the path is escaped instead, since it comes
    // from outside the program.
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "%s: %s\n", EscapeForDisplay(path).c_str(), line.c_str());
}
