#include "cli/hotsync_queue.h"

#include <algorithm>
#include <cstdlib>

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

CHotSyncQueue::CHotSyncQueue() : aide(OpenInstallAide(ReadInputs())) {}

CHotSyncQueue::~CHotSyncQueue() = default;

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
