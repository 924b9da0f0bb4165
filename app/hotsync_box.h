#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QGroupBox>
#include <QString>
#include <QStringList>

#include "app/dialog_settings.h"
#include "convert/conversion_job.h"

class CInstallAide;
class IAsk;
class QCheckBox;
class QComboBox;
class QPushButton;

// The "HotSync" box: "Auto Install", the HotSync users of the install aide the settings
// choose, and "Queued..." (the chosen user's queue in a window of its own). It queues what
// the dialog wrote, and asks before a conversion would replace a database queued from
// another file. The aide is opened once, by Open; later changes of the users are not followed.
class CHotSyncBox : public QGroupBox {
    Q_OBJECT

public:
    // Questions and messages go to `ask`, which outlives the box.
    CHotSyncBox(IAsk& ask, QWidget* pParent);
    ~CHotSyncBox() override;

    // Opens the aide, lists its users and shows the stored choice: the user named in the
    // settings, or nobody when that name is not listed; without a name, the stored row. A
    // mistyped install setting lists nobody, for the default folder's users would receive
    // what was meant for another aide. Answers the note for the empty pane (why nobody is
    // chosen or listed), or "".
    QString Open(const DialogSettings& settings);
    // "Auto Install" into `settings`.
    void Into(DialogSettings& settings) const;
    // The user shown chosen into `settings`, as closing keeps it: nothing when the list
    // lacked the stored user and the person chose nobody, so that it stays stored.
    void StoreChosenUser(DialogSettings& settings) const;

    // "Auto Install" is checked: what is written is queued.
    [[nodiscard]] bool Installing() const;
    [[nodiscard]] QString User() const;
    // Before a conversion: with "Auto Install" checked and usable, a user must be chosen;
    // false (with the message, and the focus in the list) when none is.
    bool CheckUser();
    // Queues the database `output` (the file system's bytes) for the chosen user: what that
    // came to, for the engine's line to say.
    [[nodiscard]] QueueOutcome Queue(const std::string& output);
    // Before a conversion with "Auto Install": when databases of the names `plan` gives are
    // queued for the chosen user from other files, asks once whether to replace them (No
    // being the default). No answers the names queued, to plan the pictures again around
    // them; nothing when the plan stands.
    [[nodiscard]] std::optional<TakenNames> AskAboutQueuedNames(const std::vector<PlannedPicture>& plan);

    [[nodiscard]] QCheckBox* InstallCheck() const { return m_chkInstall; }
    [[nodiscard]] QComboBox* UserList() const { return m_cbUser; }
    [[nodiscard]] QPushButton* QueuedButton() const { return m_btnQueued; }

private slots:
    // The chosen user's queue in a small window of its own, with Remove.
    void OnShowQueued();

private:
    // The aide and a chosen user, when "Auto Install" asks for queueing.
    [[nodiscard]] bool QueueingFor(const QString& user) const;
    // Why nothing can be queued now, naming the setting or the folder and the reason (a
    // mistyped aide, a HotSync folder not there: a card not mounted); "" when it can.
    [[nodiscard]] QString QueueProblem() const;
    // Where the database `name` queued for `user` is kept.
    [[nodiscard]] QString QueuedPathOf(const QString& name, const QString& user) const;

    IAsk& m_ask;
    QCheckBox* m_chkInstall = nullptr;  // children of the box: Qt owns them
    QComboBox* m_cbUser = nullptr;
    QPushButton* m_btnQueued = nullptr;
    std::unique_ptr<CInstallAide> m_pInstallAide;  // opened once, by Open
    bool m_bUserChanged = false;                   // the list's choice changed since it was filled
};
