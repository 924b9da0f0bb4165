#pragma once

#include <string>

// Where the file name of `path` starts: after the last '/' (and, on Windows, '\').
[[nodiscard]] std::size_t FileNameStart(const std::string& path);

// The text after the last '.' of the file name of `path`; "" when the file name has none.
// A '.' in a folder name never counts.
[[nodiscard]] std::string GetFileExtension(const std::string& path);

struct OutputAndTitle {
    std::string output;  // beside the input, the file name's extension replaced by ".pdb"
    std::string title;   // the file name without its extension, not shortened
};

// The output path and title proposed for an input picture.
[[nodiscard]] OutputAndTitle DeriveOutputAndTitle(const std::string& input);
