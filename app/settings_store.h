#pragma once

#include <cstdint>

// The kind of a stored option. Flag and Integer are stored and read alike; the kinds only
// name the use.
enum class SettingKind : std::int32_t {
    Flag = 0,     // a 32-bit 0 or 1
    Integer = 1,  // a 32-bit signed integer
    Real = 2,     // a 32-bit float, stored as its "%f" text
};

// The per-user options live in the store of organisation "Fernhollow", application
// "Quillmark" (on Windows the registry key Software\Fernhollow\Quillmark of the current
// user, elsewhere a file in the user's configuration folder). Every call opens the store,
// makes its one transfer and closes it again; nothing is cached.

// Overwrites *variable with the stored value of `name` when there is one of the right kind.
// A missing, oversized or wrongly typed value leaves *variable as it was, so the caller
// sets its default first. The int form reads Flag and Integer, the float form reads Real;
// any other kind reads nothing.
void ReadSetting(SettingKind kind, const char* name, std::int32_t* variable);
void ReadSetting(SettingKind kind, const char* name, float* variable);

// Stores *variable under `name`: Flag and Integer as integers, Real as fixed-point text
// with six decimals ("1.200000"). A store that cannot be written loses the value silently.
void WriteSetting(SettingKind kind, const char* name, const std::int32_t* variable);
void WriteSetting(SettingKind kind, const char* name, const float* variable);
