#pragma once

#include <memory>
#include <string>

class CInstallAide;

// The aide of the folder back end on the HotSync folder `root` (see CInstallAide), its
// users (the visible immediate subfolders, links to folders included) read now, in the
// engine's case-insensitive order (DatabaseNameKey), names differing only in case in a
// fixed order among themselves. A user's queue is locked on the user's folder.
[[nodiscard]] std::unique_ptr<CInstallAide> OpenFolderInstallAide(const std::string& root);
