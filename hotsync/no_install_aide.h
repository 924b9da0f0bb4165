#pragma once

#include <memory>

class CInstallAide;

// The aide of the back end "none": installing is switched off. It has no users, queues
// nothing and keeps no queue.
[[nodiscard]] std::unique_ptr<CInstallAide> OpenNoInstallAide();
