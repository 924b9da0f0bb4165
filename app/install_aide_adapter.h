#pragma once

#include <memory>

#include <QString>
#include <QStringList>

class CInstallAide;

// The dialog's side of the HotSync install aide: the choice is made from the environment
// and the dialog's own settings (InstallAide/Backend, InstallAide/Root), and names and
// paths cross between QString and the file system's bytes here.

// The aide the environment, the settings and the machine choose, its users read now.
// Never null.
[[nodiscard]] std::unique_ptr<CInstallAide> OpenDialogInstallAide();
// Where the users of that same aide come from, for a person who sees none (one sentence).
[[nodiscard]] QString DialogWhereUsersComeFrom();
// The aide's users in its order.
[[nodiscard]] QStringList GetInstallAideUsers(const CInstallAide& aide);
// Queues the file at `path` for `userName`: 1 queued, 0 refused or failed.
[[nodiscard]] int InstallFileFor(CInstallAide& aide, const QString& userName, const QString& path);
