#pragma once

#include <string>
#include <string_view>

struct InstallAideInputs;

// Reads values of the dialog's settings file without Qt, so the command-line tool makes the
// same choices as the dialog. The file is the INI-like text the dialog's settings store
// writes on this platform: [Group] lines, Name=value lines, ';' comments, keys with %XX and
// %UXXXX escapes, values with C-like backslash escapes, "quoted" parts, ',' making a list,
// and '@' marking a typed value ("@@" for a text that starts with '@').

// The names the dialog's settings store files its values under.
constexpr const char* kSettingsOrganization = "Fernhollow";
constexpr const char* kSettingsApplication = "Quillmark";

// ConfigFolder() + "/Fernhollow/Quillmark.conf": where the dialog keeps its settings.
[[nodiscard]] std::string DefaultSettingsFilePath();

// The text value of `key` ("Group/Name") in the settings file text `text`, "" when the
// key is absent or holds something other than one text (a list, a number array, a rectangle).
// Of two lines for the same key, the later counts; a key with a group is only found in
// that group's lines, as the dialog finds it.
[[nodiscard]] std::string FindSettingsText(std::string_view text, std::string_view key);

// Fills inputs.backend and inputs.root from the settings file at `path`; each stays as it
// was when the file or the value is missing or unreadable.
void ReadInstallAideSettings(const std::string& path, InstallAideInputs& inputs);
