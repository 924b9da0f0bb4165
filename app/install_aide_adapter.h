#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "hotsync/install_aide.h"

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
// The install setting's mistake that keeps the dialog from listing any user: a value of
// QUILLMARK_INSTALL_AIDE or of the Backend setting that names no aide ("QUILLMARK_INSTALL_AIDE:
// unknown install aide 'foldr' (accepted: ...)"); "" when the setting can be used.
[[nodiscard]] QString DialogInstallAideMistake();
// Queues the file at `path` for `userName`, replacing a queued database of its name.
[[nodiscard]] QueueResult QueueFileFor(CInstallAide& aide, const QString& userName, const QString& path);
// What is queued for `userName`.
[[nodiscard]] QueueListing ListQueuedFor(const CInstallAide& aide, const QString& userName);
// Withdraws the entries of these database names (UTF-8) from `userName`'s queue.
[[nodiscard]] WithdrawResult WithdrawFor(CInstallAide& aide, const QString& userName, const QStringList& databaseNames);
// A path or reason of the aide's, in the file system's encoding, as text.
[[nodiscard]] QString AideText(const std::string& bytes);
