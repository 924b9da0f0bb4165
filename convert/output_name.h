#pragma once

#include <string>

#include "convert/extension.h"

// The text after the last '.' of the file name of `path`, as FindExtension finds it; ""
// when the file name has none. A '.' in a folder name never counts.
[[nodiscard]] std::string GetFileExtension(const std::string& path);

struct OutputAndTitle {
    std::string output;  // beside the input, the file name's extension replaced by the database's
    std::string title;   // the file name without its extension, not shortened
};

// The output path and title proposed for an input picture.
[[nodiscard]] OutputAndTitle DeriveOutputAndTitle(const std::string& input);
