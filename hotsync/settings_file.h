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
// Of two lines for the same key, the later counts. As the dialog's store reads lazily, a
// key with a group is only found in the lines of the one group whose name is the greatest
// not after the key, and only when the key starts with it: [InstallAide\Alt] hides
// [InstallAide] from "InstallAide/Root". Bytes that are not UTF-8 become U+FFFD, and a
// sequence cut off by an escape, a quote or the end of the value is dropped.
[[nodiscard]] std::string FindSettingsText(std::string_view text, std::string_view key);

// Fills inputs.backend and inputs.root from the settings file at `path`; each stays as it
// was when the file or the value is missing or unreadable. Only a regular file is read: a
// FIFO, a device or a folder there counts as no file, and is never waited on.
void ReadInstallAideSettings(const std::string& path, InstallAideInputs& inputs);
