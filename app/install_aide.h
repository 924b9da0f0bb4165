#pragma once

#include <memory>

#include <QString>
#include <QStringList>

// The HotSync install aide: lists the HotSync users and queues a database file so that the
// next synchronisation of a user copies it to the handheld. Three back ends:
//
//  folder  A HotSync folder whose immediate subfolders are the users (listed in case-insensitive
//          order). Queueing copies the file into the user's subfolder under its own name,
//          through a temporary file that is then renamed, replacing an older copy. Nothing is
//          created besides that copy: an empty or missing folder means no users. Default
//          folder: <user data folder>/Fernhollow/Quillmark/HotSync.
//  jpilot  Where <JPILOT_HOME, else HOME>/.jpilot exists: one user, the `user` value of its
//          jpilot.rc or "J-Pilot". Queueing appends the file's absolute path to
//          .jpilot/jpilot.install (once), so the file must stay where it is until the sync.
//  none    No users; nothing can be queued.
//
// Choice, first match wins: the environment variable QUILLMARK_INSTALL_AIDE ("none",
// "folder", "folder:ROOT", "jpilot", "jpilot:HOME"); then the settings InstallAide/Backend
// ("none", "folder", "jpilot") with InstallAide/Root; then jpilot where its folder exists,
// else the default folder. An unrecognised value counts as not given.
//
// A user name containing '/', '\\' or a NUL, or one that is empty, "." or "..", is refused:
// no name may lead out of the HotSync folder.
class CInstallAide {
public:
    virtual ~CInstallAide() = default;

    // Number of HotSync users, taken when the aide was opened; 0 when there are none.
    [[nodiscard]] int GetUserCount() const;
    // Name of user `index` (0-based); "" for an index outside the list.
    [[nodiscard]] QString GetUserName(int index) const;
    // Queues the file at `path` for user `userName`: 1 queued, 0 refused or failed.
    [[nodiscard]] virtual int InstallFile(const QString& userName, const QString& path) = 0;
    // Where the aide keeps its queue (the HotSync folder or the .jpilot folder); "" for none.
    [[nodiscard]] virtual QString GetLocation() const = 0;

protected:
    explicit CInstallAide(QStringList users);
    // 1 when `userName` is one of the listed users and can name a folder, else 0.
    [[nodiscard]] int IsQueueableUser(const QString& userName) const;

private:
    QStringList users;
};

enum class InstallAideKind { kNone, kFolder, kJpilot };

struct InstallAideChoice {
    InstallAideKind kind = InstallAideKind::kNone;
    QString location;  // the folder root or the jpilot home; "" means that back end's default
};

// The back end named by an environment or settings value ("folder:ROOT" and the like);
// kind kNone with `valid` 0 for text that names none.
[[nodiscard]] InstallAideChoice ParseInstallAideChoice(const QString& text, int& valid);
// The choice the environment, the settings and the machine make (see CInstallAide).
[[nodiscard]] InstallAideChoice ChooseInstallAide();
// The default HotSync folder of the folder back end.
[[nodiscard]] QString DefaultHotSyncRoot();
// ${JPILOT_HOME:-$HOME}: the folder that holds .jpilot.
[[nodiscard]] QString DefaultJpilotHome();

// An aide of that back end, its users read now. Never null.
[[nodiscard]] std::unique_ptr<CInstallAide> OpenInstallAide(const InstallAideChoice& choice);
// The same for ChooseInstallAide().
[[nodiscard]] std::unique_ptr<CInstallAide> OpenInstallAide();
