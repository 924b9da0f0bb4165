#include "convert/output_name.h"

namespace {

bool IsSeparator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// Position of the last '.' inside the file name of `path`, or npos.
std::size_t ExtensionDot(const std::string& path)
{
    const std::size_t nameStart = FileNameStart(path);
    const std::size_t dot = path.rfind('.');
    return (dot == std::string::npos || dot < nameStart) ? std::string::npos : dot;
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

std::string GetFileExtension(const std::string& path)
{
    const std::size_t dot = ExtensionDot(path);
    return dot == std::string::npos ? std::string{} : path.substr(dot + 1);
}

OutputAndTitle DeriveOutputAndTitle(const std::string& input)
{
    const std::size_t dot = ExtensionDot(input);
    const std::string stem = dot == std::string::npos ? input : input.substr(0, dot);
    return {stem + ".pdb", stem.substr(FileNameStart(stem))};
}
