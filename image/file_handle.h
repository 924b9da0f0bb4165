#pragma once

#include <cstdio>
#include <memory>

// Closes a C file handle; for the owner below.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// A C file handle that is closed on every path out of the scope that owns it.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
