/*
 * Proposes names from an input path: its extension, and a database path and title beside the
 * input.
 */
#include "convert/output_name.h"

#include "convert/path_parts.h"

std::string GetFileExtension(const std::string& path)
{
    return FindExtension(path);
}

OutputAndTitle DeriveOutputAndTitle(const std::string& input)
{
    const std::size_t dot = ExtensionDot(input);
    // With no extension dot found, the whole input is the stem.
    const std::string stem = dot == std::string::npos ? input : input.substr(0, dot);
    // The title is the stem's file-name part, so the folder is dropped and no length limit is
    // applied here.
    return {stem + "." + std::string(ExtensionOfType(kFileTypePdb)), stem.substr(FileNameStart(stem))};
}
