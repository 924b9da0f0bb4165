#pragma once

#include <string>

// What every copy the program names after a database may be called: the HotSync folder's
// copies and the page's .zip entries are cleaned alike, so neither leads out of its folder
// or carries a character a terminal or a memory card would take badly.

// Characters never put in a file name: the path separators, and what the FAT file system
// of a memory card refuses.
constexpr const char* kUnsafeFileNameCharacters = "/\\:*?\"<>|";

// `name` (UTF-8) as a file name: each control character (C0, DEL and C1) and each of
// kUnsafeFileNameCharacters replaced by '_', and so is a leading '.' or space and a
// trailing '.' or space (hidden, or trimmed on a card). "" for an empty name.
[[nodiscard]] std::string SafeFileName(const std::string& name);
// A database name (Windows-1252, as stored) as a file name: SafeFileName of its UTF-8
// text, then ".pdb". "" for an empty name.
[[nodiscard]] std::string DatabaseFileName(const std::string& storedName);
