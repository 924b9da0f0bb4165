#include "app/hotsync_box.h"

#include <cerrno>
#include <cstring>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/form_controls.h"
#include "app/install_aide_adapter.h"
#include "app/message_box.h"
#include "app/queued_view.h"
#include "app/report_texts.h"
#include "convert/database_name.h"
#include "convert/messages.h"
#include "hotsync/install_aide.h"
#include "hotsync/queue_outcome.h"

namespace {

// Whether the queued `file` came from `output`: the same path (J-Pilot's list keeps it), or a
// copy (the HotSync folder's) with the bytes the output holds now, before it is written
// again. Converting the same picture again replaces its queued database without a question.
bool QueuedFrom(const QueuedFile& file, const QString& output)
{
    const QString queued = AideText(file.path);
    if (QFileInfo(queued).absoluteFilePath() == QFileInfo(output).absoluteFilePath())
        return true;
    QFile copy(queued);
    QFile written(output);
    if (copy.size() != written.size() || !copy.open(QIODevice::ReadOnly) || !written.open(QIODevice::ReadOnly))
        return false;
    // Databases are small (one record of at most 64 KiB and a header).
    return copy.readAll() == written.readAll();
}

// The entry of `name` queued for `user` from another file than `output`.
std::optional<QueuedFile> QueuedElsewhere(const CInstallAide& aide, const QString& user, const std::string& name,
                                          const QString& output)
{
    const std::string key = DatabaseNameKey(name);
    for (const QueuedFile& file : ListQueuedFor(aide, user).files) {
        if (DatabaseNameKey(file.databaseName) == key && !QueuedFrom(file, output))
            return file;
    }
    return std::nullopt;
}

}  // namespace

CHotSyncBox::CHotSyncBox(IAsk& ask, QWidget* pParent) : QGroupBox(tr("HotSync"), pParent), m_ask(ask)
{
    m_chkInstall = new QCheckBox(tr("Auto In&stall"), this);
    m_chkInstall->setObjectName(QStringLiteral("install"));
    m_cbUser = MakeList(this, "user", {});
    m_cbUser->setAccessibleName(tr("HotSync user"));
    m_btnQueued = MakeButton(this, "queued", tr("&Queued..."));
    m_btnQueued->setAutoDefault(false);
    auto* caption = new QLabel(tr("&User:"), this);
    caption->setBuddy(m_cbUser);
    auto* row = new QHBoxLayout(this);
    row->addWidget(m_chkInstall);
    row->addWidget(caption);
    row->addWidget(m_cbUser, 1);
    row->addWidget(m_btnQueued);
}

CHotSyncBox::~CHotSyncBox() = default;

QString CHotSyncBox::Open(const DialogSettings& settings)
{
    m_pInstallAide = OpenDialogInstallAide();
    const QString mistake = DialogInstallAideMistake();
    const QStringList users = mistake.isEmpty() ? GetInstallAideUsers(*m_pInstallAide) : QStringList{};
    QString note;
    m_cbUser->addItems(users);
    if (!settings.userName) {
        SelectRow(m_cbUser, settings.user.value_or(0));
    } else {
        // Another user in the old row would receive the pictures meant for this one.
        const auto row = static_cast<int>(users.indexOf(*settings.userName));
        SelectRow(m_cbUser, row);
        if (row < 0)
            note = tr("HotSync user \"%1\" is not listed any more: no user is chosen.").arg(*settings.userName);
    }
    if (users.isEmpty()) {
        m_chkInstall->setEnabled(false);
        // A greyed list alone does not say how to get a user into it.
        note = mistake.isEmpty() ? DialogWhereUsersComeFrom() : mistake;
        m_cbUser->setToolTip(note);
        m_chkInstall->setToolTip(note);
    }
    m_chkInstall->setChecked(settings.install);

    connect(m_btnQueued, &QPushButton::clicked, this, &CHotSyncBox::OnShowQueued);
    // The queue shown is the chosen user's: there is none to show without one.
    const auto followUser = [this] {
        m_btnQueued->setEnabled(m_pInstallAide && m_cbUser->count() > 0 && m_cbUser->currentIndex() >= 0);
    };
    connect(m_cbUser, &QComboBox::currentIndexChanged, this, followUser);
    followUser();
    const auto followInstall = [this] { m_cbUser->setEnabled(m_chkInstall->isEnabled() && m_chkInstall->isChecked()); };
    connect(m_chkInstall, &QCheckBox::toggled, this, followInstall);
    followInstall();
    // Only a person's choice changes the stored user: a list read without the card, or
    // without the chosen name, keeps it for the next start.
    connect(m_cbUser, &QComboBox::currentIndexChanged, this, [this] { m_bUserChanged = true; });
    return note;
}

void CHotSyncBox::Into(DialogSettings& settings) const
{
    settings.install = m_chkInstall->isChecked();
}

void CHotSyncBox::StoreChosenUser(DialogSettings& settings) const
{
    // A user shown chosen is the stored one or the person's choice; nobody shown chosen
    // without a choice means the list lacked the stored user, who is kept.
    if (!m_bUserChanged && m_cbUser->currentIndex() < 0)
        return;
    settings.user = m_cbUser->currentIndex();
    if (m_cbUser->currentIndex() >= 0)
        settings.userName = m_cbUser->currentText();
}

bool CHotSyncBox::Installing() const
{
    return m_chkInstall->isChecked();
}

QString CHotSyncBox::User() const
{
    return m_cbUser->currentText();
}

bool CHotSyncBox::CheckUser()
{
    // Writing first and failing to queue afterwards would leave a file nobody asked for.
    if (!m_chkInstall->isChecked() || !m_chkInstall->isEnabled() || m_cbUser->currentIndex() >= 0)
        return true;
    m_ask.Tell(window(), {QString::fromUtf8(kChooseHotSyncUserText), QString::fromUtf8(kErrorCaption),
                          MessageIcon::kError, {}});
    m_cbUser->setFocus(Qt::OtherFocusReason);
    return false;
}

QueueOutcome CHotSyncBox::Queue(const std::string& output)
{
    // The line names whom the database was for: the chosen user, else HotSync itself.
    const QString user = User();
    const std::string shownUser = user.isEmpty() ? std::string("HotSync") : user.toStdString();
    // A mistyped aide or a card not mounted is said with the folder and the system's reason,
    // never as a bare failure.
    if (const QString problem = QueueProblem(); !problem.isEmpty())
        return {shownUser, false, {}, problem.toStdString()};
    // With nothing selected there is nobody to queue for; calling the aide with an empty name
    // and staying silent would let the person believe the file goes to the handheld.
    if (user.isEmpty() || !m_pInstallAide)
        return {shownUser, false, {}, kChooseHotSyncUserText};
    return QueueOutcomeOf(shownUser, QueueFileFor(*m_pInstallAide, user, AideText(output)));
}

QString CHotSyncBox::QueueProblem() const
{
    if (const QString mistake = DialogInstallAideMistake(); !mistake.isEmpty())
        return mistake;
    if (m_pInstallAide && !m_pInstallAide->LocationExists())
        return AideText(m_pInstallAide->GetLocation()) + QStringLiteral(": ") +
               QString::fromLocal8Bit(std::strerror(ENOENT));
    return {};
}

bool CHotSyncBox::QueueingFor(const QString& user) const
{
    return m_chkInstall->isChecked() && !user.isEmpty() && m_pInstallAide;
}

std::optional<TakenNames> CHotSyncBox::AskAboutQueuedNames(const std::vector<PlannedPicture>& plan)
{
    const QString user = User();
    if (!QueueingFor(user))
        return std::nullopt;
    QStringList clashes;
    for (const PlannedPicture& picture : plan) {
        if (!picture.refusal &&
            QueuedElsewhere(*m_pInstallAide, user, picture.databaseName.name, AideText(picture.output)))
            clashes.append(QString::fromStdString(picture.databaseName.name));
    }
    if (clashes.isEmpty())
        return std::nullopt;
    const bool replace = clashes.size() == 1 && plan.size() == 1
                             ? m_ask.AskYesNo(window(), ReplaceQueuedQuestion(clashes.front(), user,
                                                                               QueuedPathOf(clashes.front(), user)))
                             : m_ask.AskYesNo(window(), ReplaceQueuedNamesQuestion(user, clashes));
    if (replace)
        return std::nullopt;
    TakenNames taken;
    for (const QueuedFile& file : ListQueuedFor(*m_pInstallAide, user).files)
        taken.databaseNames.push_back(file.databaseName);
    return taken;
}

QString CHotSyncBox::QueuedPathOf(const QString& name, const QString& user) const
{
    const std::string key = DatabaseNameKey(name.toStdString());
    for (const QueuedFile& file : ListQueuedFor(*m_pInstallAide, user).files) {
        if (DatabaseNameKey(file.databaseName) == key)
            return AideText(file.path);
    }
    return {};
}

void CHotSyncBox::OnShowQueued()
{
    if (!m_pInstallAide || m_cbUser->currentIndex() < 0)
        return;
    // Window-modal and opened, not run: the dialog's own loop keeps serving it.
    auto* view = new CQueuedView(*m_pInstallAide, User(), m_ask, window());
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->open();
}
