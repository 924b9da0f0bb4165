#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QGroupBox>
#include <QString>
#include <QStringList>

#include "app/batch_convert.h"
#include "app/dialog_settings.h"
#include "convert/convert_options.h"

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
    // Queues `output` for the chosen user: "" when queued, else what failed and why, to
    // follow what was written in one message.
    QString Queue(const QString& output);
    // Before a single conversion with "Auto Install": when a database of the name `options`
    // gives is queued for the chosen user from another file than `output`, asks whether to
    // replace it (No being the default); No gives `options` a name nothing queued has, and
    // answers the note that says so. "" when nothing was renamed.
    QString AskAboutQueuedName(ConvertOptions& options, const QString& output);
    // The same once for a batch: the names queued from other files that the person chose to
    // keep (the plan is made again around them), or nothing when the plan stands.
    [[nodiscard]] std::optional<std::vector<std::string>> AskAboutQueuedNames(const std::vector<BatchPicture>& plan);

    [[nodiscard]] QCheckBox* InstallCheck() const { return m_chkInstall; }
    [[nodiscard]] QComboBox* UserList() const { return m_cbUser; }
    [[nodiscard]] QPushButton* QueuedButton() const { return m_btnQueued; }

private slots:
    // The chosen user's queue in a small window of its own, with Remove.
    void OnShowQueued();

private:
    // The aide and a chosen user, when "Auto Install" asks for queueing.
    [[nodiscard]] bool QueueingFor(const QString& user) const;

    IAsk& m_ask;
    QCheckBox* m_chkInstall = nullptr;  // children of the box: Qt owns them
    QComboBox* m_cbUser = nullptr;
    QPushButton* m_btnQueued = nullptr;
    std::unique_ptr<CInstallAide> m_pInstallAide;  // opened once, by Open
    bool m_bUserChanged = false;                   // the list's choice changed since it was filled
};
