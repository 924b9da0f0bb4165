#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hotsync/queue_lock.h"

// The HotSync install aide: lists the HotSync users and queues a database file so that the
// next synchronisation of a user copies it to the handheld. Three back ends:
//
//  folder  A HotSync folder whose immediate subfolders are the users (listed in case-insensitive
//          order). Queueing copies the file into the user's subfolder, named after its
//          database name as a safe file name (control characters, '/', '\\' and the characters
//          a memory card refuses, a leading or trailing '.' or space become '_'; then ".pdb";
//          a file that is not a database, or has an empty name, keeps its own name), through
//          a temporary file that is flushed and then renamed, replacing an older copy of the
//          same name (or a symbolic link of that name, never the file it points to). Nothing is created
//          besides that copy: an empty or missing folder means no users. Default folder:
//          <user data folder>/Fernhollow/Quillmark/HotSync.
//  jpilot  Where <JPILOT_HOME, else HOME>/.jpilot exists: one user, the `user` value of its
//          jpilot.rc or "J-Pilot". Queueing adds the file's absolute path to
//          .jpilot/jpilot.install (once), so the file must stay where it is until the sync.
//  none    No users; nothing can be queued.
//
// Which back end serves is chosen in install_aide_choice.h; each back end has its own file
// (folder_install_aide, jpilot_install_aide, no_install_aide).
//
// The folder back end refuses a user name containing '/', '\\' or a NUL, or one that is
// empty, "." or "..": no name may lead out of the HotSync folder. The jpilot back end
// takes its one user's name as jpilot.rc gives it. Names and paths are bytes in the file
// system's encoding.
//
// A queue holds at most one database of a name for a user (names compared as
// DatabaseNameKey compares them, convert/database_name.h): the handheld would keep only
// the last one anyway. Queueing a database whose name is queued from another file
// replaces that entry, and the result says so. The folder back end keeps two databases
// whose names only make the same file name ("a:b", "a?b") under two file names.
//
// Several programs may queue for one user at once. Queue and Withdraw hold the user's queue
// (CQueueLock, hotsync/queue_lock.h) from reading what is queued to the last file written,
// so no two of them choose the same name or miss each other's copy; a front end that plans
// names from the queue holds it across its planning and queueing with LockQueue.

// One file waiting in a user's queue.
struct QueuedFile {
    std::string databaseName;  // UTF-8; "" for a file that is not a database
    std::string path;          // the copy in the user's folder, or the path J-Pilot's list holds
    std::int64_t size = -1;    // bytes; -1 when the file cannot be looked at (J-Pilot's is gone)
    std::int64_t modified = 0; // Unix time of the file's last change: when the copy was queued
    std::string source;        // the picture the database was made from, as the user's naming record
                               // keeps it; "" when unknown (queued by another program)
};

// What became of queueing a file.
struct QueueResult {
    bool queued = false;
    std::string where;   // on failure: the folder or file the failure is about
    std::string reason;  // on failure: the system's reason ("Permission denied") or the aide's
    std::vector<QueuedFile> replaced;  // the entries of the same database name it took the place of
    // "WHERE: REASON", the line a front end shows after what it did; "" when queued.
    [[nodiscard]] std::string FailureText() const;
};

// The queue of one user as it stands.
struct QueueListing {
    std::vector<QueuedFile> files;  // by database name (case-insensitive), then path
    std::string problem;            // "WHERE: REASON" when the queue could not be read, else ""
};

// What became of withdrawing databases by name.
struct WithdrawResult {
    std::vector<QueuedFile> withdrawn;     // the entries taken out of the queue
    std::vector<std::string> notQueued;    // names asked for that nothing queued has
    std::string problem;                   // "WHERE: REASON" when an entry could not be taken out
};

class CInstallAide {
public:
    virtual ~CInstallAide() = default;

    // Number of HotSync users, taken when the aide was opened; 0 when there are none.
    [[nodiscard]] int GetUserCount() const;
    // Name of user `index` (0-based); "" for an index outside the list.
    [[nodiscard]] std::string GetUserName(int index) const;
    // 1 when `userName` is one of the listed users, else 0.
    [[nodiscard]] int HasUser(const std::string& userName) const;
    // Queues the file at `path` for user `userName`, replacing a queued database of the
    // same name from another file. On failure anything queued before is as it was, and
    // the result names the folder and the reason.
    [[nodiscard]] virtual QueueResult Queue(const std::string& userName, const std::string& path) = 0;
    // What is queued for `userName`; empty for a user the aide does not list.
    [[nodiscard]] virtual QueueListing ListQueued(const std::string& userName) const = 0;
    // Takes the entries of the given database names out of `userName`'s queue: the folder
    // back end deletes its copies, the J-Pilot back end drops the lines of its list and
    // leaves the files where they are.
    [[nodiscard]] virtual WithdrawResult Withdraw(const std::string& userName,
                                                  const std::vector<std::string>& databaseNames) = 0;
    // Where the aide keeps its queue (the HotSync folder or the .jpilot folder); "" for none.
    [[nodiscard]] virtual std::string GetLocation() const = 0;
    // 1 when GetLocation() is a folder that exists (an aide without one has no location
    // to miss: 1 too), else 0.
    [[nodiscard]] int LocationExists() const;
    // Holds `userName`'s queue until the handle goes: other processes' Queue and Withdraw
    // for that user wait meanwhile, while this process's own calls go on (see CQueueLock).
    // Never null; Held() is 0 for a user the aide does not list or a queue folder that
    // cannot be opened, with the problem as "WHERE: REASON".
    [[nodiscard]] std::unique_ptr<CQueueLock> LockQueue(const std::string& userName) const;

protected:
    explicit CInstallAide(std::vector<std::string> users);
    // The absolute path of the file to queue, or "" when `userName` is not a listed user
    // or `path` is not a regular file. Both back ends ask this first.
    [[nodiscard]] std::string CheckRequest(const std::string& userName, const std::string& path) const;
    // The folder whose lock stands for `userName`'s queue; "" when the aide keeps no queue.
    // Only called for a listed user.
    [[nodiscard]] virtual std::string QueueFolder(const std::string& userName) const = 0;

private:
    std::vector<std::string> users;
};

