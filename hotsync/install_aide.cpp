/*
 * Keeps the user list fixed at construction and the checks every back end shares: membership,
 * whether the location is a folder, the queue lock and the path to queue. Back ends supply the
 * location and the queue folder.
 */
#include "hotsync/install_aide.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "convert/messages.h"

namespace fs = std::filesystem;

CInstallAide::CInstallAide(std::vector<std::string> users) : users(std::move(users)) {}

int CInstallAide::GetUserCount() const
{
    return static_cast<int>(users.size());
}

std::string CInstallAide::GetUserName(int index) const
{
    if (index < 0 || index >= GetUserCount())
        return {};
    return users[static_cast<std::size_t>(index)];
}

int CInstallAide::HasUser(const std::string& userName) const
{
    return std::find(users.begin(), users.end(), userName) != users.end() ? 1 : 0;
}

int CInstallAide::LocationExists() const
{
    const std::string location = GetLocation();
    std::error_code error;
    // An aide without a location counts as present; a file system error counts as missing.
    return location.empty() || fs::is_directory(location, error) ? 1 : 0;
}

std::unique_ptr<CQueueLock> CInstallAide::LockQueue(const std::string& userName) const
{
    // An unlisted or empty name still gets a lock object, carrying the problem text instead of a
    // folder, so callers never see null.
    if (userName.empty() || !HasUser(userName))
        return std::make_unique<CQueueLock>(std::string{}, GetLocation() + ": " + kNoHotSyncUserText + " '" + userName + "'");
    return std::make_unique<CQueueLock>(QueueFolder(userName));
}

std::string QueueResult::FailureText() const
{
    return queued ? std::string{} : where + ": " + reason;
}

std::string CInstallAide::CheckRequest(const std::string& userName, const std::string& path) const
{
    if (userName.empty() || std::find(users.begin(), users.end(), userName) == users.end())
        return {};
    if (path.empty() || path.find('\0') != std::string::npos)
        return {};
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error || !fs::is_regular_file(absolute, error))
        return {};
    // lexically_normal removes "." and ".." without following links: "/a/./b/../c" becomes "/a/c".
    return absolute.lexically_normal().string();
}
