/*
 * Bridges the dialog to the install aide engine: each entry point rebuilds the inputs from the
 * kInstallAideEnvironment value and the dialog's settings, so opening, explaining and checking
 * judge the same choice. User names and paths cross as file-system bytes through QFile's
 * encodeName and decodeName.
 */
#include "app/install_aide_adapter.h"

#include <string>

#include <QByteArray>
#include <QFile>
#include <QSettings>

#include "hotsync/install_aide.h"
#include "hotsync/install_aide_choice.h"
#include "hotsync/settings_file.h"
#include "hotsync/naming_record.h"

namespace {

std::string ToBytes(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

QString FromBytes(const std::string& bytes)
{
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

InstallAideInputs DialogInputs()
{
    InstallAideInputs inputs;
    // Read as raw bytes; an unset variable gives an empty string.
    inputs.environment = qgetenv(kInstallAideEnvironment).toStdString();
    // Opened anew on each call, so a changed setting shows at the next call.
    const QSettings settings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
    inputs.backend = ToBytes(settings.value(QString::fromLatin1(kInstallAideBackendKey)).toString());
    inputs.root = ToBytes(settings.value(QString::fromLatin1(kInstallAideRootKey)).toString());
    return inputs;
}

}  // namespace

std::unique_ptr<CInstallAide> OpenDialogInstallAide()
{
    return OpenInstallAide(DialogInputs());
}

QString DialogWhereUsersComeFrom()
{
    return QString::fromStdString(WhereUsersComeFrom(ChooseInstallAide(DialogInputs())));
}

QStringList GetInstallAideUsers(const CInstallAide& aide)
{
    QStringList users;
    // The engine hands names back as bytes; each is decoded in the file system's encoding, keeping
    // the aide's order.
    for (int i = 0; i < aide.GetUserCount(); ++i)
        users.append(FromBytes(aide.GetUserName(i)));
    return users;
}

QString DialogInstallAideMistake()
{
    const InstallAideCheck check = CheckInstallAideInputs(DialogInputs());
    // Only a value that names no aide is reported; any other problem yields an empty text.
    if (check.problem != InstallAideProblem::kUnknownValue)
        return {};
    // The engine's text names the setting it read already.
    return QString::fromStdString(InstallAideProblemText(check));
}

QueueResult QueueFileFor(CInstallAide& aide, const QString& userName, const QString& path)
{
    return aide.Queue(ToBytes(userName), ToBytes(path));
}

QueueListing ListQueuedFor(const CInstallAide& aide, const QString& userName)
{
    // With the picture each database was made from, as the user's naming record keeps it.
    return ListQueuedWithSources(aide, ToBytes(userName));
}

WithdrawResult WithdrawFor(CInstallAide& aide, const QString& userName, const QStringList& databaseNames)
{
    std::vector<std::string> names;
    // Database names go as UTF-8, not in the file system's encoding used for the user name.
    for (const QString& name : databaseNames)
        names.push_back(name.toStdString());
    return aide.Withdraw(ToBytes(userName), names);
}

QString AideText(const std::string& bytes)
{
    return FromBytes(bytes);
}
