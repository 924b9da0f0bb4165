#include "cli/terminal_output.h"

#include <unistd.h>

#include <cstdio>

#include "cli/options.h"
#include "cli/output_file.h"

int IsBinaryOutputToTerminal(const std::string& output)
{
    return IsStandardOutput(output) && isatty(STDOUT_FILENO) == 1 ? 1 : 0;
}

int RefuseTerminalOutput(const char* what)
{
    // One line and no pointer to --help, as compressors say it: the command was right, only
    // where its output goes is not.
    std::fprintf(stderr, "quillmark-cli: not writing %s to a terminal; redirect standard output or name an output file\n",
                 what);
    return kExitUsage;
}
