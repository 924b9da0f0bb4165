#include "convert/output_name.h"

namespace {

// Position of the last '.' inside the file name of `path`, or npos.
std::size_t ExtensionDot(const std::string& path)
{
    const std::size_t nameStart = FileNameStart(path);
    const std::size_t dot = path.rfind('.');
    return (dot == std::string::npos || dot < nameStart) ? std::string::npos : dot;
}

}  // namespace

std::string GetFileExtension(const std::string& path)
{
    return FindExtension(path);
}

OutputAndTitle DeriveOutputAndTitle(const std::string& input)
{
    const std::size_t dot = ExtensionDot(input);
    const std::string stem = dot == std::string::npos ? input : input.substr(0, dot);
    return {stem + "." + std::string(ExtensionOfType(kFileTypePdb)), stem.substr(FileNameStart(stem))};
}
