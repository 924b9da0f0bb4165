#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/atomic_file.h"

// The output name that means standard output.
constexpr const char* kStandardOutputName = "-";

// 1 when `path` names standard output ("-"), else 0.
[[nodiscard]] int IsStandardOutput(const std::string& path);
// Writes `bytes` as the whole output `path`: standard output for "-"; else through the
// atomic writer, which follows a symlink to the file it replaces and streams into a FIFO
// or a character device.
[[nodiscard]] AtomicWriteResult WriteOutputFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// "Fail to write the output file: REASON", the system's reason on the same line.
[[nodiscard]] std::string WriteFailureText(const AtomicWriteResult& result);
