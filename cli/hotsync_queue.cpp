#include "cli/hotsync_queue.h"

#include <algorithm>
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
    if (const char* environment = std::getenv(kInstallAideEnvironment))
        inputs.environment = environment;
    ReadInstallAideSettings(DefaultSettingsFilePath(), inputs);
    return inputs;
}

}  // namespace

CHotSyncQueue::CHotSyncQueue() : inputs(ReadInputs()), aide(OpenInstallAide(inputs)) {}

CHotSyncQueue::~CHotSyncQueue() = default;

int CHotSyncQueue::ReportSettingProblem() const
{
    const InstallAideCheck check = CheckInstallAideInputs(inputs);
    if (check.problem == InstallAideProblem::kNone)
        return kExitSuccess;
    std::fprintf(stderr, "quillmark-cli: %s\n", EscapeForDisplay(InstallAideProblemText(check)).c_str());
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
    const std::vector<std::string> users = Users();
    return std::find(users.begin(), users.end(), user) != users.end() ? 1 : 0;
}

int CHotSyncQueue::Queue(const std::string& user, const std::string& path)
{
    return aide->InstallFile(user, path);
}
