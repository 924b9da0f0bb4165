#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hotsync/install_aide.h"
#include "hotsync/install_aide_choice.h"

// The install aide that QUILLMARK_INSTALL_AIDE, the dialog's settings file and the machine
// choose, as the dialog would choose it. Its users are read once, when it is made; names and paths are in the
// local 8-bit encoding, as they come on the command line.
class CHotSyncQueue {
public:
    CHotSyncQueue();
    ~CHotSyncQueue();
    CHotSyncQueue(const CHotSyncQueue&) = delete;
    CHotSyncQueue& operator=(const CHotSyncQueue&) = delete;

    // A mistyped or impossible aide setting, reported on standard error as one line:
    // kExitUsage for a value that names no aide, kExitFailure for a named folder that is
    // missing, kExitSuccess (nothing printed) when the aide can be used.
    [[nodiscard]] int ReportSettingProblem() const;
    // Where users come from when Users() is empty (see WhereUsersComeFrom).
    [[nodiscard]] std::string WhereUsersComeFrom() const;
    // The HotSync users in the aide's order; empty when there are none.
    [[nodiscard]] std::vector<std::string> Users() const;
    // 1 when `user` is one of Users(), else 0.
    [[nodiscard]] int HasUser(const std::string& user) const;
    // Reports a missing HotSync folder of the folder back end on standard error
    // (MissingHotSyncFolderText) and answers kExitFailure; kExitSuccess, nothing printed,
    // when the folder is there or the aide has none. A person who names a user expects
    // the folder: it is most likely on a card that is not mounted.
    [[nodiscard]] int ReportMissingFolder() const;
    // Queues the database at `path` for `user`'s next HotSync, replacing a queued database
    // of the same name from another file (see CInstallAide::Queue).
    [[nodiscard]] QueueResult Queue(const std::string& user, const std::string& path);
    // What is queued for `user`.
    [[nodiscard]] QueueListing List(const std::string& user) const;
    // Takes the entries of `names` out of `user`'s queue.
    [[nodiscard]] WithdrawResult Withdraw(const std::string& user, const std::vector<std::string>& names);
    // Holds `user`'s queue against other programs until the handle goes, so that a run
    // that plans and then queues meets no other program's copies in between (see
    // CInstallAide::LockQueue). Never null.
    [[nodiscard]] std::unique_ptr<CQueueLock> LockQueue(const std::string& user) const;

private:
    InstallAideInputs inputs;
    std::unique_ptr<CInstallAide> aide;  // never null
};
