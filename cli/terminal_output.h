#pragma once

#include <string>

// 1 when `output` names standard output ("-") and standard output is a terminal, where the
// bytes of a database or a PNG would only garble the screen; else 0.
[[nodiscard]] int IsBinaryOutputToTerminal(const std::string& output);
// Refuses that as a usage error: one line on standard error that says why and what to do
// instead, nothing written; answers kExitUsage. `what` names the data ("an image database").
int RefuseTerminalOutput(const char* what);
