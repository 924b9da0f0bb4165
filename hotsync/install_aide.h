#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
// Choice, first match wins: the environment variable QUILLMARK_INSTALL_AIDE ("none",
// "folder", "folder:ROOT", "jpilot", "jpilot:HOME"); then the settings InstallAide/Backend
// ("none", "folder", "jpilot") with InstallAide/Root; then jpilot where its folder exists,
// else the default folder. An unrecognised value counts as not given. The caller reads the
// environment and the settings and passes the values in.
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

// One file waiting in a user's queue.
struct QueuedFile {
    std::string databaseName;  // UTF-8; "" for a file that is not a database
    std::string path;          // the copy in the user's folder, or the path J-Pilot's list holds
    std::int64_t size = -1;    // bytes; -1 when the file cannot be looked at (J-Pilot's is gone)
    std::int64_t modified = 0; // Unix time of the file's last change: when the copy was queued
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
    // Queues the file at `path` for user `userName`: 1 queued, 0 refused or failed (then
    // anything queued before, an older copy included, is as it was). Queue, answered as a number.
    [[nodiscard]] int InstallFile(const std::string& userName, const std::string& path);
    // Queues the file at `path` for user `userName`, replacing a queued database of the
    // same name from another file. On failure anything queued before is as it was, and
    // the result names the folder and the reason.
    [[nodiscard]] virtual QueueResult Queue(const std::string& userName, const std::string& path) = 0;
    // What is queued for `userName`; empty for a user the aide does not list.
    [[nodiscard]] virtual QueueListing ListQueued(const std::string& userName) const = 0;
    // The queued entry of `userName` with the database name `databaseName`, when it is
    // another file than `path` (a file Queue would replace); nothing otherwise.
    [[nodiscard]] std::optional<QueuedFile> FindQueued(const std::string& userName, const std::string& databaseName,
                                                       const std::string& path = {}) const;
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

protected:
    explicit CInstallAide(std::vector<std::string> users);
    // The absolute path of the file to queue, or "" when `userName` is not a listed user
    // or `path` is not a regular file. Both back ends ask this first.
    [[nodiscard]] std::string CheckRequest(const std::string& userName, const std::string& path) const;

private:
    std::vector<std::string> users;
};

enum class InstallAideKind { kNone, kFolder, kJpilot };

struct InstallAideChoice {
    InstallAideKind kind = InstallAideKind::kNone;
    std::string location;  // the folder root or the jpilot home; "" means that back end's default
};

// What the choice is made from; the caller reads each from where it lives.
struct InstallAideInputs {
    std::string environment;  // the value of kInstallAideEnvironment; "" when unset
    std::string backend;      // the setting kInstallAideBackendKey; "" when absent
    std::string root;         // the setting kInstallAideRootKey; "" when absent
};

// Where the inputs live: one environment variable and two keys of the dialog's settings.
constexpr const char* kInstallAideEnvironment = "QUILLMARK_INSTALL_AIDE";
constexpr const char* kInstallAideBackendKey = "InstallAide/Backend";
constexpr const char* kInstallAideRootKey = "InstallAide/Root";

// The back end named by an environment or settings value ("folder:ROOT" and the like);
// kind kNone with `valid` 0 for text that names none.
[[nodiscard]] InstallAideChoice ParseInstallAideChoice(const std::string& text, int& valid);
// The choice the inputs and the machine make (see CInstallAide).
[[nodiscard]] InstallAideChoice ChooseInstallAide(const InstallAideInputs& inputs);
// The default HotSync folder of the folder back end: ${XDG_DATA_HOME:-$HOME/.local/share}
// followed by /Fernhollow/Quillmark/HotSync.
[[nodiscard]] std::string DefaultHotSyncRoot();
// ${JPILOT_HOME:-$HOME}: the folder that holds .jpilot.
[[nodiscard]] std::string DefaultJpilotHome();

// The values the environment variable and the settings accept, for messages.
constexpr const char* kInstallAideValues = "none, folder, folder:ROOT, jpilot, jpilot:HOME";

// What is wrong with the inputs, in the order ChooseInstallAide reads them.
enum class InstallAideProblem {
    kNone,
    kUnknownValue,  // the environment variable or the Backend setting names no back end
    kNoSuchFolder,  // a folder given by name (folder:ROOT, jpilot:HOME, the Root setting) is missing
};
struct InstallAideCheck {
    InstallAideProblem problem = InstallAideProblem::kNone;
    std::string where;  // kInstallAideEnvironment or kInstallAideBackendKey / kInstallAideRootKey
    std::string value;  // the value not understood, or the folder that is missing
    InstallAideKind kind = InstallAideKind::kNone;  // kNoSuchFolder: the back end whose folder is missing
};
// ChooseInstallAide passes over a value it does not understand; a program that can say so
// asks this first. A mistyped value (non-empty, naming no back end) is kUnknownValue; a
// folder named in a value or the Root setting that does not exist is kNoSuchFolder (for
// jpilot, its .jpilot folder). A missing default folder is no problem: it means no users yet.
[[nodiscard]] InstallAideCheck CheckInstallAideInputs(const InstallAideInputs& inputs);
// "The HotSync folder FOLDER is not there (is the memory card mounted?)": what every front
// end says when the folder back end's HotSync folder is missing.
[[nodiscard]] std::string MissingHotSyncFolderText(const std::string& folder);

// One line for a problem (no final period, no line break), after the place it comes from
// ("QUILLMARK_INSTALL_AIDE: "): "unknown install aide 'foldr' (accepted: ...)" for
// kUnknownValue; MissingHotSyncFolderText for the folder back end's kNoSuchFolder, "no such
// folder" and the folder for J-Pilot's; "" for kNone.
[[nodiscard]] std::string InstallAideProblemText(const InstallAideCheck& check);
// Where the users of the aide `choice` would come from, for a person who sees none: the
// HotSync folder in which to create one folder per user, the J-Pilot folder whose
// jpilot.rc names J-Pilot's user, or that installing is switched off. One sentence. A
// HotSync folder named by the choice that does not exist is named as missing
// (MissingHotSyncFolderText); the default one is missing until its first user is made.
[[nodiscard]] std::string WhereUsersComeFrom(const InstallAideChoice& choice);

// An aide of that back end, its users read now. Never null.
[[nodiscard]] std::unique_ptr<CInstallAide> OpenInstallAide(const InstallAideChoice& choice);
// The same for ChooseInstallAide(inputs).
[[nodiscard]] std::unique_ptr<CInstallAide> OpenInstallAide(const InstallAideInputs& inputs);
