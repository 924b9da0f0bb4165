#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/hotsync_queue.h"
#include "cli/options.h"
#include "convert/text_encoding.h"

namespace {

void PrintUsersHelp()
{
    std::printf("Usage: quillmark-cli users\n"
                "Lists the HotSync users of the install aide, one per line, in the aide's order;\n"
                "'convert --install USER' queues databases for one of them. The aide is chosen by\n"
                "QUILLMARK_INSTALL_AIDE (none, folder, folder:ROOT, jpilot, jpilot:HOME), else by\n"
                "the dialog's settings, else jpilot where ~/.jpilot exists, else the HotSync folder.\n");
}

}  // namespace

int RunUsersCommand(const std::vector<std::string>& args)
{
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, {{"help", 'h', false}}, parsed, error))
        return UsageError("users", error);
    if (!parsed.options.empty()) {
        PrintUsersHelp();
        return kExitSuccess;
    }
    if (!parsed.operands.empty())
        return UsageError("users", "unexpected argument '" + parsed.operands.front() + "'");
    const CHotSyncQueue queue;
    for (const std::string& user : queue.Users())
        std::printf("%s\n", EscapeForDisplay(user).c_str());  // one user, one line
    return kExitSuccess;
}
