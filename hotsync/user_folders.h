#pragma once

#include <string>

// The user's folders as the desktop (and so the dialog's settings store) defines them. The
// spelling matches what the dialog has always produced, so both front ends name the same
// files.

// $HOME with "." and ".." resolved and no trailing '/'; "/" when HOME is not set.
[[nodiscard]] std::string HomeFolder();
// $XDG_DATA_HOME as given, else HomeFolder() + "/.local/share".
[[nodiscard]] std::string DataFolder();
// $XDG_CONFIG_HOME as given, else HomeFolder() + "/.config".
[[nodiscard]] std::string ConfigFolder();
