/*
 * Implements the users command, which prints the install aide's HotSync users one per line. It
 * only checks for a setting problem, and it returns success even when there are no users.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/hotsync_queue.h"
#include "cli/options.h"
#include "convert/text_encoding.h"
#include "convert/messages.h"

namespace {

void PrintUsersHelp()
{
    std::printf("Usage: quillmark-cli users\n"
                "Lists the HotSync users of the install aide, one per line, in the aide's order;\n"
                "'convert --install USER' queues databases for one of them. The aide is chosen by\n"
                "QUILLMARK_INSTALL_AIDE (none, folder, folder:ROOT, jpilot, jpilot:HOME), else by\n"
                "the dialog's settings, else jpilot where ~/.jpilot exists, else the HotSync folder.\n"
                "A value that names no aide, or a folder it names that does not exist, is an error.\n");
}

}  // namespace

int RunUsersCommand(const std::vector<std::string>& args)
{
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, {{"help", 'h', false}}, parsed, error))
        return UsageError("users", error);
    // The only option accepted is help, so any option at all prints the help text.
    if (!parsed.options.empty()) {
        PrintUsersHelp();
        return kExitSuccess;
    }
    if (!parsed.operands.empty())
        return UsageError("users", "unexpected argument '" + EscapeForDisplay(parsed.operands.front()) + "'");
    // A setting problem stops the command with the status the queue reports, before any user is
    // printed.
    const CHotSyncQueue queue;
    if (const int problem = queue.ReportSettingProblem(); problem != kExitSuccess)
        return problem;
    const std::vector<std::string> users = queue.Users();
    for (const std::string& user : users)
        std::printf("%s\n", EscapeForDisplay(user).c_str());  // one user, one line
    // Standard output stays a list a script can read, empty as it is; the hint goes aside.
    if (users.empty())
        std::fprintf(stderr, "quillmark-cli: %s %s\n", kNoHotSyncUsersText, EscapeForDisplay(queue.WhereUsersComeFrom()).c_str());
    return kExitSuccess;
}
