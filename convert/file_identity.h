#pragma once

#include <cstdint>
#include <string>
#include <tuple>

// What a path names, so that two spellings of one file compare equal: a file that exists
// is known by its device and inode (which also matches its hard links and the symlinks
// leading to it), a file still to be made by its absolute path with `.`, `..` and the
// folders' symlinks resolved.
struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string path;  // only for a file that does not exist

    // Spelled out rather than defaulted with <=>: the page's compiler has no three-way
    // comparison of strings.
    [[nodiscard]] bool operator==(const FileIdentity& other) const
    {
        return std::tie(exists, device, inode, path) == std::tie(other.exists, other.device, other.inode, other.path);
    }
    [[nodiscard]] bool operator<(const FileIdentity& other) const
    {
        return std::tie(exists, device, inode, path) < std::tie(other.exists, other.device, other.inode, other.path);
    }
};

// The identity of `path`. Never fails: a path that cannot be resolved keeps its lexically
// normalised absolute form.
[[nodiscard]] FileIdentity IdentifyFile(const std::string& path);
// 1 when `first` and `second` name the same file, existing or not; else 0.
[[nodiscard]] int SameFile(const std::string& first, const std::string& second);
