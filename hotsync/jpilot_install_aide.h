#pragma once

#include <memory>
#include <string>

class CInstallAide;

// The aide of the J-Pilot back end on the folder `jpilotFolder` (a .jpilot folder; see
// CInstallAide): one user, named by its jpilot.rc, when the folder exists, else none. The
// queue is the install list jpilot.install, rewritten whole; it is locked on the folder.
[[nodiscard]] std::unique_ptr<CInstallAide> OpenJpilotInstallAide(const std::string& jpilotFolder);
