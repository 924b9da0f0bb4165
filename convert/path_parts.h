#pragma once

#include <cstddef>
#include <string>

// Where a path's file name and its extension are, for every rule that goes by names.

// The text after the last '.' of the file name of `path` (after the last '/', and on
// Windows '\\'); "" when the file name has no '.' or ends with one. A '.' in a folder name
// never counts.
[[nodiscard]] std::string FindExtension(const std::string& path);
// Where the '.' before that extension stands in `path` (also for a file name ending with
// '.'); npos when the file name has none.
[[nodiscard]] std::size_t ExtensionDot(const std::string& path);
// Where the file name of `path` starts: after the last '/' (and, on Windows, '\\').
[[nodiscard]] std::size_t FileNameStart(const std::string& path);
