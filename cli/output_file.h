#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/atomic_file.h"

// The output name that means standard output.
constexpr const char* kStandardOutputName = "-";

// 1 when `path` names standard output by any name: "-", "/dev/stdout", "/proc/self/fd/1",
// or a path that is the very file standard output is open on. Else 0. The commands print
// no status line on standard output then, since it holds the data.
[[nodiscard]] int IsStandardOutput(const std::string& path);
// Writes `bytes` as the whole output `path`: standard output for "-"; else through the
// atomic writer, which follows a symlink to the file it replaces, streams into a FIFO or
// a character device, and writes a name of standard output or error into the open stream.
[[nodiscard]] AtomicWriteResult WriteOutputFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// "Fail to write the output file: REASON", the system's reason on the same line.
[[nodiscard]] std::string WriteFailureText(const AtomicWriteResult& result);
