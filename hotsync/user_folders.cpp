/*
 * Resolves the user's home, data and config folders from the environment. HomeFolder cleans $HOME,
 * or uses "/" when HOME is unset or empty. DataFolder and ConfigFolder return their XDG variable
 * unchanged when it is non-empty, and otherwise append a fixed subpath to HomeFolder.
 */
#include "hotsync/user_folders.h"

#include <cstdlib>
#include <filesystem>

namespace {

std::string GetEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable and an empty one both give "", so callers treat them alike.
    return value == nullptr ? std::string{} : std::string{value};
}

// The path with "." and ".." resolved, doubled separators merged and no trailing separator.
std::string CleanPath(const std::string& path)
{
    std::string clean = std::filesystem::path(path).lexically_normal().generic_string();
    // lexically_normal keeps a trailing '/' (for example "/home/u/" stays so), so it is stripped
    // here. A lone "/" is kept.
    while (clean.size() > 1 && clean.back() == '/')
        clean.pop_back();
    return clean;
}

}  // namespace

std::string HomeFolder()
{
    const std::string home = GetEnvironment("HOME");
    return CleanPath(home.empty() ? std::string{"/"} : home);
}

std::string DataFolder()
{
    const std::string dataHome = GetEnvironment("XDG_DATA_HOME");
    return dataHome.empty() ? HomeFolder() + "/.local/share" : dataHome;
}

std::string ConfigFolder()
{
    const std::string configHome = GetEnvironment("XDG_CONFIG_HOME");
    return configHome.empty() ? HomeFolder() + "/.config" : configHome;
}
