#include "cli/hotsync_queue.h"

#include <algorithm>

#ifdef QM_HAVE_INSTALL_AIDE
#include <QFile>
#include <QString>

#include "app/install_aide.h"

int InstallAideBuiltIn()
{
    return 1;
}

CHotSyncQueue::CHotSyncQueue() : aide(OpenInstallAide()) {}

std::vector<std::string> CHotSyncQueue::Users() const
{
    std::vector<std::string> users;
    for (int i = 0; i < aide->GetUserCount(); ++i)
        users.push_back(aide->GetUserName(i).toLocal8Bit().toStdString());
    return users;
}

int CHotSyncQueue::Queue(const std::string& user, const std::string& path)
{
    return aide->InstallFile(QString::fromLocal8Bit(user), QFile::decodeName(path.c_str()));
}

#else

// Without the aide this empty stand-in completes the type that the member points to; the
// pointer stays null.
class CInstallAide {};

int InstallAideBuiltIn()
{
    return 0;
}

CHotSyncQueue::CHotSyncQueue() = default;

std::vector<std::string> CHotSyncQueue::Users() const
{
    return {};
}

int CHotSyncQueue::Queue(const std::string&, const std::string&)
{
    return 0;
}

#endif

CHotSyncQueue::~CHotSyncQueue() = default;

int CHotSyncQueue::HasUser(const std::string& user) const
{
    const std::vector<std::string> users = Users();
    return std::find(users.begin(), users.end(), user) != users.end() ? 1 : 0;
}
