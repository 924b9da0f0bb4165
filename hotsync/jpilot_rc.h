#pragma once

#include <string>

// J-Pilot keeps its preferences in .jpilot/jpilot.rc, one "key value" line each; its one
// user is the value of the `user` line.

// The name J-Pilot's user goes by when jpilot.rc names none (or cannot be read).
constexpr const char* kJpilotDefaultUser = "J-Pilot";

// The `user` line of the jpilot.rc at `rcPath` ("user NAME", a space or a tab after the
// key, the name trimmed of spaces), or kJpilotDefaultUser without one. Only the first
// MiB of the file is read: preferences are a short list.
[[nodiscard]] std::string ReadJpilotUser(const std::string& rcPath);
