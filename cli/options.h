#pragma once

#include <string>
#include <vector>

#include "convert/convert_options.h"

// Exit statuses of every subcommand.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // some input could not be handled
constexpr int kExitUsage = 2;    // the command line itself is wrong

struct OptionRule {
    const char* longName;  // without the leading "--"
    char shortName;        // 0 when the option has no one-letter form
    bool takesValue;
};

struct ParsedOption {
    std::string name;  // the long name, whichever form was written
    std::string value;
};

struct ParsedArguments {
    std::vector<ParsedOption> options;  // in the order given
    std::vector<std::string> operands;
};

// Splits `args` into options and operands: "--name value", "--name=value", "-x value",
// "-xvalue"; "--" ends the options and "-" alone is an operand. 1 parsed; 0 with `error`
// saying what is wrong (an unknown option, a missing or unexpected value).
[[nodiscard]] int ParseArguments(const std::vector<std::string>& args,
                                 const std::vector<OptionRule>& rules, ParsedArguments& out,
                                 std::string& error);

// Each answers 1 and the value, or 0 for a text it does not accept.
[[nodiscard]] int ParseDepth(const std::string& text, Depth& depth);                    // bw|gray4|gray16
[[nodiscard]] int ParseDither(const std::string& text, Halftone& halftone);             // none|ordered|diffusion
[[nodiscard]] int ParseCompression(const std::string& text, Compression& compression);  // none|rle|lz77
// The word the three above accept for a value.
[[nodiscard]] const char* OptionName(Depth depth);
[[nodiscard]] const char* OptionName(Halftone halftone);
[[nodiscard]] const char* OptionName(Compression compression);
// "none" for the original size (0 x 0), or "WxH" (the x in either case) with each side a
// whole number of decimal digits from 1 to kMaxFitSide.
[[nodiscard]] int ParseFit(const std::string& text, FitBox& box);
// A whole number from 1 to kMaxJobs.
[[nodiscard]] int ParseJobs(const std::string& text, int& jobs);
constexpr int kMaxJobs = 1024;

// Prints "quillmark-cli: MESSAGE" and a pointer to --help on standard error; answers
// kExitUsage so that callers can return it.
int UsageError(const std::string& command, const std::string& message);
// Prints "PATH: REASON" on standard error as one line: the path escaped (EscapeForDisplay)
// so that no file name can forge a line, and each line break of a reason of several lines
// (the dialog's two-line texts) written as a space. REASON is the program's own text.
void ReportFailure(const std::string& path, const std::string& reason);
