/*
 * Wraps one install aide for the command line. The constructor reads the aide's inputs from the
 * environment variable and the settings file, then opens the aide from them, so both members are
 * set before any method runs. Most methods hand straight to the aide. The two Report methods check
 * the inputs, or the folder of the chosen aide, and print one escaped line on standard error.
 */
#include "cli/hotsync_queue.h"

#include "hotsync/naming_record.h"

#include <cstdio>
#include <cstdlib>

#include "cli/options.h"
#include "convert/text_encoding.h"

#include "hotsync/install_aide.h"
#include "hotsync/settings_file.h"

namespace {

InstallAideInputs ReadInputs()
{
    InstallAideInputs inputs;
    // An unset variable leaves inputs.environment as it was built; the settings file is read
    // afterwards into the same inputs.
    if (const char* environment = std::getenv(kInstallAideEnvironment))
        inputs.environment = environment;
    ReadInstallAideSettings(DefaultSettingsFilePath(), inputs);
    return inputs;
}

}  // namespace

// The header declares inputs before aide, so inputs is filled first; declaration order, not the
// order of this list, decides that, and OpenInstallAide reads it.
CHotSyncQueue::CHotSyncQueue() : inputs(ReadInputs()), aide(OpenInstallAide(inputs)) {}

CHotSyncQueue::~CHotSyncQueue() = default;

int CHotSyncQueue::ReportSettingProblem() const
{
    const InstallAideCheck check = CheckInstallAideInputs(inputs);
    if (check.problem == InstallAideProblem::kNone)
        return kExitSuccess;
    std::fprintf(stderr, "quillmark-cli: %s\n", EscapeForDisplay(InstallAideProblemText(check)).c_str());
    // An unknown value is a usage error (2); any other problem is a failure (1).
    return check.problem == InstallAideProblem::kUnknownValue ? kExitUsage : kExitFailure;
}

std::string CHotSyncQueue::WhereUsersComeFrom() const
{
    return ::WhereUsersComeFrom(ChooseInstallAide(inputs));
}

std::vector<std::string> CHotSyncQueue::Users() const
{
    std::vector<std::string> users;
    for (int i = 0; i < aide->GetUserCount(); ++i)
        users.push_back(aide->GetUserName(i));
    return users;
}

int CHotSyncQueue::HasUser(const std::string& user) const
{
    return aide->HasUser(user);
}

int CHotSyncQueue::ReportMissingFolder() const
{
    // Only the folder kind is checked for a missing location; any other kind answers success
    // without asking the aide.
    if (ChooseInstallAide(inputs).kind != InstallAideKind::kFolder || aide->LocationExists())
        return kExitSuccess;
    std::fprintf(stderr, "quillmark-cli: %s\n", EscapeForDisplay(MissingHotSyncFolderText(aide->GetLocation())).c_str());
    return kExitFailure;
}

QueueResult CHotSyncQueue::Queue(const std::string& user, const std::string& path)
{
    return aide->Queue(user, path);
}

QueueListing CHotSyncQueue::List(const std::string& user) const
{
    return ListQueuedWithSources(*aide, user);
}

WithdrawResult CHotSyncQueue::Withdraw(const std::string& user, const std::vector<std::string>& names)
{
    return aide->Withdraw(user, names);
}

std::unique_ptr<CQueueLock> CHotSyncQueue::LockQueue(const std::string& user) const
{
    return aide->LockQueue(user);
}
