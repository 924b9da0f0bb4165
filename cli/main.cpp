/*
 * Entry point of quillmark-cli. The first argument picks a subcommand from the table Commands
 * returns, or asks for the version or the overview, and the remaining arguments go to that
 * command's run function. Its return is the exit status. An allocation failure anywhere below is
 * caught here and reported as a failure.
 */
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "convert/text_encoding.h"
#include "convert/version.h"
#include "convert/picture_format.h"

namespace {

void PrintOverview()
{
    std::printf("Usage: quillmark-cli COMMAND [OPTIONS] ARGUMENTS...\n"
                "Turns pictures (%s, and image databases) into grayscale\n"
                "image databases (%s).\n\n"
                "Commands:\n",
                JoinFormatNames(FormatSet::kPictures, ", ").c_str(),
                JoinExtensions(FormatSet::kWritten, ".", ", ").c_str());
    // The overview lists the same table that dispatch searches, so the two lists match.
    for (const CommandEntry& command : Commands())
        std::printf("  %-32s %s\n", command.usage, command.summary);
    std::printf("\n'quillmark-cli COMMAND --help' describes the options of a command;\n"
                "'quillmark-cli --version' prints the version.\n"
                "Exit status: 0 all done, 1 some input failed, 2 usage error.\n");
}

}  // namespace

const std::vector<CommandEntry>& Commands()
{
    // A function-local static, built on the first call and kept for the run. Each row gives the
    // name matched against argv[1], the function to run, and the usage and summary shown in the
    // overview.
    static const std::vector<CommandEntry> commands = {
        {"convert", RunConvertCommand, "convert [OPTIONS] INPUT...", "pictures to image databases"},
        {"decode", RunDecodeCommand, "decode INPUT.pdb -o OUTPUT.png", "render an image database as a PNG"},
        {"info", RunInfoCommand, "info INPUT.pdb", "print the database and image headers"},
        {"thumbnail", RunThumbnailCommand, "thumbnail -s SIZE INPUT OUT.png", "a picture fitted into SIZE x SIZE, as a PNG"},
        {"users", RunUsersCommand, "users", "list the HotSync users (for convert --install)"},
        {"queue", RunQueueCommand, "queue [--user USER]", "list what is queued for HotSync, or --remove it"},
    };
    return commands;
}

namespace {

int RunCommandLine(int argc, char** argv)
{
    // An argc below 2 means only the program name was given.
    if (argc < 2)
        return UsageError("", "no command given");
    const std::string name = argv[1];
    // Checked only as the first argument: 'quillmark-cli convert --version' goes to convert.
    if (name == "--version") {
        std::printf("quillmark-cli %s\n", kQuillmarkVersion);
        return kExitSuccess;
    }
    if (name == "--help" || name == "-h" || name == "help") {
        PrintOverview();
        return kExitSuccess;
    }
    for (const CommandEntry& command : Commands()) {
        if (name == command.name)
            return command.run(std::vector<std::string>(argv + 2, argv + argc));
    }
    return UsageError("", "unknown command '" + EscapeForDisplay(name) + "'");
}

}  // namespace

int main(int argc, char** argv)
{
    // Every size read from a file is checked before it is allocated; what is left is a
    // machine that has no memory to give, which is one more failure to report.
    try {
        return RunCommandLine(argc, argv);
    } catch (const std::bad_alloc&) {
        // Whatever was already printed is flushed first, so it comes before the out-of-memory
        // line.
        std::fflush(stdout);
        std::fprintf(stderr, "quillmark-cli: %s\n", kOutOfMemoryText);
        return kExitFailure;
    }
}
