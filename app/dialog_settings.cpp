/*
 * Moves DialogSettings to and from the settings store. Flags, list rows and the user row go
 * through ReadSetting and WriteSetting as integers and gamma as a real; the user name and the
 * geometry go through a QSettings opened with the application's organization and name. Loading
 * starts from the struct's defaults and replaces each one the store supplies in a usable form;
 * saving writes every value but leaves the stored geometry, user row and user name alone when they
 * are absent.
 */
#include "app/dialog_settings.h"

#include <QSettings>
#include <QVariant>

#include "app/settings_store.h"
#include "hotsync/settings_file.h"

namespace {

constexpr const char* kUserNameKey = "UserName";
constexpr const char* kGeometryKey = "Geometry";

QSettings Store()
{
    return QSettings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
}

template <typename Enum>
Enum ReadListSetting(const char* name, std::optional<Enum> (*fromInt)(int), Enum fallback)
{
    // The row starts as the fallback's number, so a read that leaves it untouched maps back to the
    // fallback.
    std::int32_t row = static_cast<std::int32_t>(fallback);
    ReadSetting(SettingKind::Integer, name, &row);
    // A row that fromInt rejects, such as one past the end of its list, reads as the fallback.
    return fromInt(row).value_or(fallback);
}

template <typename Enum>
void WriteListSetting(const char* name, Enum value)
{
    const auto row = static_cast<std::int32_t>(value);
    WriteSetting(SettingKind::Integer, name, &row);
}

}  // namespace

DialogSettings LoadDialogSettings()
{
    DialogSettings settings;
    std::int32_t install = 0;
    ReadSetting(SettingKind::Flag, "Install", &install);
    settings.install = install == 1;
    settings.depth = ReadListSetting("GrayScale", DepthFromInt, settings.depth);
    settings.compression = ReadListSetting("Compress", CompressionFromInt, settings.compression);
    settings.halftone = ReadListSetting("Process", HalftoneFromInt, settings.halftone);
    settings.size = ReadListSetting("Size", SizeChoiceFromInt, settings.size);
    settings.fitSize = ReadListSetting("FitSize", SizeChoiceFromInt, settings.fitSize);
    // Original size is not a fit box, so a stored "FitSize" of it is read as kFit160.
    if (settings.fitSize == SizeChoice::kOriginal)
        settings.fitSize = SizeChoice::kFit160;
    ReadSetting(SettingKind::Real, "Gamma", &settings.gamma);
    std::int32_t user = 0;
    ReadSetting(SettingKind::Integer, "User", &user);
    settings.user = user;
    const QVariant name = Store().value(QLatin1String(kUserNameKey));
    // A value of another type leaves userName empty, and the row alone then chooses the user.
    if (name.metaType().id() == QMetaType::QString)
        settings.userName = name.toString();
    const QVariant geometry = Store().value(QLatin1String(kGeometryKey));
    if (geometry.metaType().id() == QMetaType::QByteArray)
        settings.geometry = geometry.toByteArray();
    return settings;
}

void SaveDialogSettings(const DialogSettings& settings)
{
    const std::int32_t install = settings.install ? 1 : 0;
    WriteSetting(SettingKind::Flag, "Install", &install);
    WriteListSetting("GrayScale", settings.depth);
    WriteListSetting("Compress", settings.compression);
    WriteListSetting("Process", settings.halftone);
    WriteSetting(SettingKind::Real, "Gamma", &settings.gamma);
    WriteListSetting("Size", settings.size);
    WriteListSetting("FitSize", settings.fitSize);
    if (settings.geometry)
        Store().setValue(QLatin1String(kGeometryKey), *settings.geometry);
    // Without a user, both the stored row and the stored name stay as they are.
    if (!settings.user)
        return;
    // The row stays for older versions of the program, which read only the row.
    WriteSetting(SettingKind::Integer, "User", &*settings.user);
    QSettings store = Store();
    if (settings.userName)
        store.setValue(QLatin1String(kUserNameKey), *settings.userName);
    else
        store.remove(QLatin1String(kUserNameKey));
}
