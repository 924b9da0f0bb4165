/*
 * Locates a path's file name and extension by scanning back from its end.
 */
#include "convert/path_parts.h"

namespace {

bool IsSeparator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

}  // namespace

std::size_t FileNameStart(const std::string& path)
{
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1]))
            return i;
    }
    return 0;
}

std::size_t ExtensionDot(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    // A dot before the file name's start belongs to a folder: for "a.b/c", rfind gives 1 and
    // FileNameStart gives 4, so the answer is npos.
    return dot == std::string::npos || dot < FileNameStart(path) ? std::string::npos : dot;
}

std::string FindExtension(const std::string& path)
{
    const std::size_t dot = ExtensionDot(path);
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}
