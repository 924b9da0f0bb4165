#include "app/settings_store.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <string_view>
#include <system_error>

#include <QByteArray>
#include <QMetaType>
#include <QSettings>
#include <QString>
#include <QVariant>

#include "hotsync/settings_file.h"

namespace {

// A Real's text is read into this many bytes, its terminating zero included; a longer
// value fails the read and leaves the caller's default.
constexpr qsizetype kRealTextBytes = 64;

bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the number at the start of `text` the way the C library's atof does in the "C"
// locale: leading white space is skipped, the longest prefix that forms a number counts,
// and 0 is the answer when there is none. std::atof itself follows the user's locale,
// under which a stored "1.200000" could read as 1. A number beyond double's range also
// reads as 0; either way the dialog's range check refuses it.
double ParseLeadingNumber(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && IsCSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // from_chars takes a '-' of its own; a second sign means there is no number.
    if (at >= text.size() || text[at] == '+' || text[at] == '-')
        return 0.0;
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(text.data() + at, text.data() + text.size(), value, std::chars_format::general);
    (void)end;
    if (error != std::errc())
        return 0.0;
    return negative ? -value : value;
}

// An integer value as the store gives it back: a number (the registry), or the number's
// text (a configuration file). Anything else, or a number that needs more than 32 bits,
// does not count as an Integer.
bool ToInt32(const QVariant& value, std::int32_t& result)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
        result = value.toInt();
        return true;
    case QMetaType::UInt:
        // A 32-bit registry word: its bits are the signed value (0xFFFFFFFF is -1).
        result = static_cast<std::int32_t>(value.toUInt());
        return true;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        bool ok = false;
        const qlonglong number = value.toString().trimmed().toLongLong(&ok, 10);
        if (!ok || number < std::numeric_limits<std::int32_t>::min() ||
            number > std::numeric_limits<std::int32_t>::max())
            return false;
        result = static_cast<std::int32_t>(number);
        return true;
    }
    default:
        return false;
    }
}

bool ToReal(const QVariant& value, float& result)
{
    if (value.metaType().id() != QMetaType::QString)
        return false;
    QByteArray text = value.toString().toUtf8();
    if (text.size() + 1 > kRealTextBytes)
        return false;
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    result = static_cast<float>(ParseLeadingNumber(std::string_view(text.constData(), text.size())));
    return true;
}

// "%f" of the float widened to double, without the locale's decimal separator.
QString FormatReal(float value)
{
    char text[kRealTextBytes];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::fixed, 6);
    if (error != std::errc())
        return {};
    return QString::fromLatin1(text, end - text);
}

}  // namespace

void ReadSetting(SettingKind kind, const char* name, std::int32_t* variable)
{
    if (!name || !variable || (kind != SettingKind::Flag && kind != SettingKind::Integer))
        return;
    const QSettings store(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
    const QVariant value = store.value(QString::fromLatin1(name));
    std::int32_t number = 0;
    if (ToInt32(value, number))
        *variable = number;
}

void ReadSetting(SettingKind kind, const char* name, float* variable)
{
    if (!name || !variable || kind != SettingKind::Real)
        return;
    const QSettings store(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
    const QVariant value = store.value(QString::fromLatin1(name));
    float number = 0.0f;
    if (ToReal(value, number))
        *variable = number;
}

void WriteSetting(SettingKind kind, const char* name, const std::int32_t* variable)
{
    if (!name || !variable || (kind != SettingKind::Flag && kind != SettingKind::Integer))
        return;
    QSettings store(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
    store.setValue(QString::fromLatin1(name), static_cast<int>(*variable));
}

void WriteSetting(SettingKind kind, const char* name, const float* variable)
{
    if (!name || !variable || kind != SettingKind::Real)
        return;
    const QString text = FormatReal(*variable);
    if (text.isEmpty())
        return;
    QSettings store(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
    store.setValue(QString::fromLatin1(name), text);
}
