/*
 * Implements the queue command, which lists or withdraws the files queued for a HotSync user.
 * RunQueueCommand checks the options first. It then asks CHotSyncQueue for setting and folder
 * problems and checks the named user, and only then lists or withdraws. Listing goes through
 * ListQueue and PrintListing: one count line per user, then one line per file. Withdrawal goes
 * through WithdrawFromQueue. Every name, path and problem text passes through EscapeForDisplay
 * before it is printed. A problem the queue reports sets the exit status to kExitFailure but does
 * not cut the rest of the output short.
 */
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/hotsync_queue.h"
#include "cli/options.h"
#include "convert/text_encoding.h"
#include "convert/messages.h"

namespace {

void PrintQueueHelp()
{
    std::printf("Usage: quillmark-cli queue [--user USER]\n"
                "       quillmark-cli queue --remove NAME... --user USER\n"
                "Lists what is queued for the next HotSync of each user (or of USER): a line\n"
                "'USER: N queued', then one line per file with its database name in quotes, its\n"
                "size in bytes, its date (local time) and the file itself; a file that is not a\n"
                "database shows '-' as its name. With\n"
                "--remove, takes the databases of the given names (or the queued files of those\n"
                "names) out of USER's queue: the HotSync folder's copies are deleted, J-Pilot's\n"
                "install list forgets them and the files stay where they are.\n\n"
                "      --user USER    the HotSync user ('quillmark-cli users' lists them)\n"
                "      --remove       withdraw the NAMEs given as arguments\n"
                "  -h, --help         this text\n\n"
                "Exit status: 0 done, 1 a name not queued or a queue that cannot be read or\n"
                "changed, 2 usage error.\n");
}

std::string DateText(std::int64_t unixTime)
{
    const auto time = static_cast<std::time_t>(unixTime);
    std::tm local{};
    // A time that localtime_r cannot convert prints as "?". The 32 bytes easily hold the 16
    // characters of "%Y-%m-%d %H:%M" and the terminator.
    char text[32] = "?";
    if (localtime_r(&time, &local) != nullptr)
        (void)std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// "  \"NAME\"  SIZE bytes  DATE  FILE  from SOURCE" for each queued file (no "from" part when
// its picture is unknown), escaped as every name the tool prints.
void PrintListing(const QueueListing& listing)
{
    for (const QueuedFile& file : listing.files) {
        const std::string name = file.databaseName.empty() ? "-" : "\"" + EscapeForDisplay(file.databaseName) + "\"";
        // A negative size makes both the size and the date show '-', so `modified` is not read for
        // such a file.
        const std::string size = file.size < 0 ? "-" : std::to_string(file.size) + " bytes";
        const std::string date = file.size < 0 ? "-" : DateText(file.modified);
        const std::string source = file.source.empty() ? "" : "  from " + EscapeForDisplay(file.source);
        std::printf("  %s  %s  %s  %s%s\n", name.c_str(), size.c_str(), date.c_str(),
                    EscapeForDisplay(file.path).c_str(), source.c_str());
    }
}

int ListQueue(const CHotSyncQueue& queue, const std::vector<std::string>& users)
{
    int status = kExitSuccess;
    // Every user gets a count line, even with nothing queued. A problem with one user's queue is
    // printed after that user's files, and listing goes on with the next user.
    for (const std::string& user : users) {
        const QueueListing listing = queue.List(user);
        std::printf("%s: %zu queued\n", EscapeForDisplay(user).c_str(), listing.files.size());
        PrintListing(listing);
        if (!listing.problem.empty()) {
            std::fprintf(stderr, "quillmark-cli: %s\n", EscapeForDisplay(listing.problem).c_str());
            status = kExitFailure;
        }
    }
    return status;
}

int WithdrawFromQueue(CHotSyncQueue& queue, const std::string& user, const std::vector<std::string>& names)
{
    const WithdrawResult result = queue.Withdraw(user, names);
    // The files that were withdrawn are printed before any errors, so a partly successful removal
    // still shows what left the queue.
    for (const QueuedFile& file : result.withdrawn) {
        const std::string name = file.databaseName.empty() ? "-" : EscapeForDisplay(file.databaseName);
        std::printf("withdrew \"%s\" (%s) from %s's queue\n", name.c_str(), EscapeForDisplay(file.path).c_str(),
                    EscapeForDisplay(user).c_str());
    }
    int status = kExitSuccess;
    for (const std::string& name : result.notQueued) {
        std::fprintf(stderr, "quillmark-cli: nothing named \"%s\" is queued for %s\n", EscapeForDisplay(name).c_str(),
                     EscapeForDisplay(user).c_str());
        status = kExitFailure;
    }
    if (!result.problem.empty()) {
        std::fprintf(stderr, "quillmark-cli: %s\n", EscapeForDisplay(result.problem).c_str());
        status = kExitFailure;
    }
    return status;
}

}  // namespace

int RunQueueCommand(const std::vector<std::string>& args)
{
    ParsedArguments parsed;
    std::string error;
    // In this table --user takes a value, while --remove and --help take none.
    if (!ParseArguments(args, {{"user", 0, true}, {"remove", 0, false}, {"help", 'h', false}}, parsed, error))
        return UsageError("queue", error);
    std::string user;
    bool remove = false;
    // Options are handled in order, so a bad value can stop the command before --help is reached.
    // For example, "--user '' --help" is a usage error, while "--help --user ''" prints the help.
    for (const ParsedOption& option : parsed.options) {
        if (option.name == "help") {
            PrintQueueHelp();
            return kExitSuccess;
        }
        if (option.name == "user") {
            if (option.value.empty())
                return UsageError("queue", "invalid value '' for --user");
            // When --user is repeated, the last value wins.
            user = option.value;
        }
        remove = remove || option.name == "remove";
    }
    if (remove && user.empty())
        return UsageError("queue", "--remove needs --user");
    if (remove && parsed.operands.empty())
        return UsageError("queue", "--remove needs the names of the databases to withdraw");
    if (!remove && !parsed.operands.empty())
        return UsageError("queue", "unexpected argument '" + EscapeForDisplay(parsed.operands.front()) + "'");

    CHotSyncQueue queue;
    // Setting and folder problems are checked before the user lookup, and they return the status
    // the queue itself chose.
    if (const int problem = queue.ReportSettingProblem(); problem != kExitSuccess)
        return problem;
    if (const int missing = queue.ReportMissingFolder(); missing != kExitSuccess)
        return missing;
    // An unknown user is a usage error (exit 2), not a queue failure.
    if (!user.empty() && !queue.HasUser(user))
        return UsageError("queue", std::string(kNoHotSyncUserText) + " '" + EscapeForDisplay(user) + "' ('quillmark-cli users' lists them)");
    if (remove)
        return WithdrawFromQueue(queue, user, parsed.operands);
    // Without --user every known user is listed. With no users, the hint goes to standard error
    // and ListQueue prints nothing and returns success.
    const std::vector<std::string> users = user.empty() ? queue.Users() : std::vector<std::string>{user};
    if (users.empty())
        std::fprintf(stderr, "quillmark-cli: %s %s\n", kNoHotSyncUsersText, EscapeForDisplay(queue.WhereUsersComeFrom()).c_str());
    return ListQueue(queue, users);
}
