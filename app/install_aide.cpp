/*
 * Decides where converted databases are queued for HotSync and provides three aides: one that
 * queues nothing, one that copies into a folder per user, and one that appends to J-Pilot's
 * install list. ChooseInstallAide tries the environment variable first, then the stored settings,
 * then looks for a .jpilot folder, and otherwise picks the folder aide; OpenInstallAide turns that
 * choice into an aide whose user list is fixed when it is built. InstallFile answers 1 on success
 * and 0 otherwise, and only for a listed user whose name passes IsSafeUserName.
 */
#include "app/install_aide.h"

#include <algorithm>
#include <utility>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace {

constexpr char kEnvironmentVariable[] = "QUILLMARK_INSTALL_AIDE";
constexpr char kJpilotDefaultUser[] = "J-Pilot";
// jpilot.rc is a short list of preferences; anything longer than this is not read further.
constexpr qint64 kMaxJpilotRcBytes = 1 << 20;
// Copy in pieces, so a large file never needs a buffer of its own size.
constexpr qint64 kCopyChunkBytes = 64 * 1024;

bool IsSafeUserName(const QString& name)
{
    // The name is joined onto the root as a folder name; refusing empty, "." and "..", separators
    // and NUL keeps that path inside the root.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// The immediate subfolders of `root`, in case-insensitive order; names that differ only in
// case keep a fixed order among themselves.
QStringList ListUserFolders(const QString& root)
{
    if (root.isEmpty())
        return {};
    QStringList names = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        // Example "bob", "alice", "Bob": alice sorts first, and the tie between Bob and bob falls
        // to the case-sensitive compare, putting "Bob" first.
        return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return names;
}

// The `user` line of jpilot.rc ("user NAME"), or the default name without one.
QString ReadJpilotUser(const QString& rcPath)
{
    QFile rc(rcPath);
    if (!rc.open(QIODevice::ReadOnly))
        return QString::fromLatin1(kJpilotDefaultUser);
    // Only the first kMaxJpilotRcBytes are read; trimmed() also drops a '\r' left by CRLF line
    // ends.
    const QList<QByteArray> lines = rc.read(kMaxJpilotRcBytes).split('\n');
    for (const QByteArray& line : lines) {
        // "user" must be followed by a space or tab, so "username" lines do not count; the first
        // line with a non-empty name wins.
        if (line.size() > 4 && line.startsWith("user") && (line.at(4) == ' ' || line.at(4) == '\t')) {
            const QString name = QString::fromLocal8Bit(line.mid(5).trimmed());
            if (!name.isEmpty())
                return name;
        }
    }
    return QString::fromLatin1(kJpilotDefaultUser);
}

// Copies `source` over `target` so that `target` is never seen half-written: the bytes go to
// a temporary file in the target's folder, which is then renamed.
bool CopyReplacing(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // QSaveFile writes to a temporary file and commit() renames it over the target.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kCopyChunkBytes);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            break;
        if (out.write(chunk) != chunk.size())
            break;
    }
    // Cancelling makes commit skip, so a partly copied temporary file never replaces the target.
    if (in.error() != QFileDevice::NoError || out.error() != QFileDevice::NoError) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

class CNoInstallAide final : public CInstallAide {
public:
    // No users, so every queue attempt answers 0.
    CNoInstallAide() : CInstallAide({}) {}
    int InstallFile(const QString&, const QString&) override { return 0; }
    QString GetLocation() const override { return {}; }
};

class CFolderInstallAide final : public CInstallAide {
public:
    // The users are the root's subfolders as listed at construction.
    explicit CFolderInstallAide(const QString& root) : CInstallAide(ListUserFolders(root)), root(root) {}

    int InstallFile(const QString& userName, const QString& path) override
    {
        if (!IsQueueableUser(userName))
            return 0;
        const QFileInfo source(path);
        if (!source.isFile())
            return 0;
        const QString userFolder = QDir(root).filePath(userName);
        // A user folder removed after the listing makes the copy fail with 0.
        if (!QFileInfo(userFolder).isDir())
            return 0;
        // The copy keeps the source's file name, replacing a same-named file in the user's folder.
        return CopyReplacing(source.absoluteFilePath(), QDir(userFolder).filePath(source.fileName())) ? 1 : 0;
    }

    QString GetLocation() const override { return root; }

private:
    QString root;
};

class CJpilotInstallAide final : public CInstallAide {
public:
    // A single user, read from jpilot.rc; none when the J-Pilot folder is missing.
    explicit CJpilotInstallAide(const QString& jpilotFolder)
        : CInstallAide(QFileInfo(jpilotFolder).isDir()
                           ? QStringList{ReadJpilotUser(QDir(jpilotFolder).filePath(QStringLiteral("jpilot.rc")))}
                           : QStringList{}),
          folder(jpilotFolder)
    {
    }

    int InstallFile(const QString& userName, const QString& path) override
    {
        if (!IsQueueableUser(userName))
            return 0;
        const QFileInfo source(path);
        if (!source.isFile())
            return 0;
        const QByteArray entry = QFile::encodeName(source.absoluteFilePath());
        // The list holds one path per line; a path with a line break would become two entries.
        if (entry.contains('\n') || entry.contains('\r'))
            return 0;
        return AppendOnce(QDir(folder).filePath(QStringLiteral("jpilot.install")), entry) ? 1 : 0;
    }

    QString GetLocation() const override { return folder; }

private:
    static bool AppendOnce(const QString& listPath, const QByteArray& entry)
    {
        QFile list(listPath);
        // In Append mode every write lands at the end, even after seek(0) is used for reading.
        if (!list.open(QIODevice::ReadWrite | QIODevice::Append))
            return false;
        list.seek(0);
        const QByteArray existing = list.readAll();
        const QList<QByteArray> lines = existing.split('\n');
        for (const QByteArray& line : lines) {
            // CRLF lines compare without their '\r'; an entry already listed counts as success
            // without writing.
            if (line == entry || (line.endsWith('\r') && line.chopped(1) == entry))
                return true;
        }
        QByteArray addition;
        // A final line without a line break gets one first, so the new entry does not join it.
        if (!existing.isEmpty() && !existing.endsWith('\n'))
            addition += '\n';
        addition += entry;
        addition += '\n';
        return list.write(addition) == addition.size() && list.flush();
    }

    QString folder;
};

}  // namespace

CInstallAide::CInstallAide(QStringList users) : users(std::move(users)) {}

int CInstallAide::GetUserCount() const
{
    return static_cast<int>(users.size());
}

QString CInstallAide::GetUserName(int index) const
{
    // An index outside the list answers an empty name.
    return users.value(index);
}

int CInstallAide::IsQueueableUser(const QString& userName) const
{
    return IsSafeUserName(userName) && users.contains(userName) ? 1 : 0;
}

InstallAideChoice ParseInstallAideChoice(const QString& text, int& valid)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // The name before the colon is trimmed and case-insensitive, the location after it kept as
    // written: "Folder:/mnt/card" gives kFolder with "/mnt/card", while "none:x" and empty text
    // are invalid.
    const QString name = (colon < 0 ? text : text.left(colon)).trimmed().toLower();
    const QString location = colon < 0 ? QString() : text.mid(colon + 1);
    valid = 1;
    if (name == QLatin1String("none") && colon < 0)
        return {InstallAideKind::kNone, {}};
    if (name == QLatin1String("folder"))
        return {InstallAideKind::kFolder, location};
    if (name == QLatin1String("jpilot"))
        return {InstallAideKind::kJpilot, location};
    valid = 0;
    return {};
}

QString DefaultHotSyncRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Fernhollow/Quillmark/HotSync");
}

QString DefaultJpilotHome()
{
    const QString jpilotHome = qEnvironmentVariable("JPILOT_HOME");
    return jpilotHome.isEmpty() ? QDir::homePath() : jpilotHome;
}

InstallAideChoice ChooseInstallAide()
{
    int valid = 0;
    const InstallAideChoice fromEnvironment =
        ParseInstallAideChoice(qEnvironmentVariable(kEnvironmentVariable), valid);
    if (valid)
        return fromEnvironment;

    const QSettings settings(QStringLiteral("Fernhollow"), QStringLiteral("Quillmark"));
    InstallAideChoice fromSettings =
        ParseInstallAideChoice(settings.value(QStringLiteral("InstallAide/Backend")).toString(), valid);
    if (valid) {
        // With no location in the backend text, the separate Root setting supplies it.
        if (fromSettings.kind != InstallAideKind::kNone && fromSettings.location.isEmpty())
            fromSettings.location = settings.value(QStringLiteral("InstallAide/Root")).toString();
        return fromSettings;
    }

    if (QFileInfo(QDir(DefaultJpilotHome()).filePath(QStringLiteral(".jpilot"))).isDir())
        return {InstallAideKind::kJpilot, {}};
    return {InstallAideKind::kFolder, {}};
}

std::unique_ptr<CInstallAide> OpenInstallAide(const InstallAideChoice& choice)
{
    switch (choice.kind) {
    case InstallAideKind::kFolder:
        // An empty location falls back to the default root or J-Pilot home.
        return std::make_unique<CFolderInstallAide>(choice.location.isEmpty() ? DefaultHotSyncRoot()
                                                                              : choice.location);
    case InstallAideKind::kJpilot: {
        const QString home = choice.location.isEmpty() ? DefaultJpilotHome() : choice.location;
        return std::make_unique<CJpilotInstallAide>(QDir(home).filePath(QStringLiteral(".jpilot")));
    }
    case InstallAideKind::kNone:
        break;
    }
    // kNone and any unlisted kind get the aide that queues nothing.
    return std::make_unique<CNoInstallAide>();
}

std::unique_ptr<CInstallAide> OpenInstallAide()
{
    return OpenInstallAide(ChooseInstallAide());
}
