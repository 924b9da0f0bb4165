#include "convert/file_identity.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace {

// `.`, `..` and the symlinks of the folders that exist are resolved; the rest is kept as
// written, so a.pdb, ./a.pdb and sub/../a.pdb meet whether or not a.pdb is there yet.
std::string NormalisedAbsolute(const std::string& path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        absolute = path;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    if (error)
        resolved = absolute;
    return resolved.lexically_normal().string();
}

}  // namespace

FileIdentity IdentifyFile(const std::string& path)
{
    FileIdentity identity;
    struct stat status {};
    if (!path.empty() && ::stat(path.c_str(), &status) == 0) {
        identity.exists = true;
        identity.device = static_cast<std::uint64_t>(status.st_dev);
        identity.inode = static_cast<std::uint64_t>(status.st_ino);
        return identity;
    }
    identity.path = NormalisedAbsolute(path);
    return identity;
}

int SameFile(const std::string& first, const std::string& second)
{
    return IdentifyFile(first) == IdentifyFile(second) ? 1 : 0;
}
