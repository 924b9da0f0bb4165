#pragma once

#include <string>

// The engine never shows anything itself; a message it has for the person goes through
// this hook, which the application installs (a message box with an OK button).
using MessageHook = void (*)(const std::string& text);

// Installs `hook` (null removes it) and returns the one it replaced.
MessageHook SetMessageHook(MessageHook hook);
// Hands `text` to the installed hook; without one the message is dropped.
void ShowMessage(const std::string& text);
