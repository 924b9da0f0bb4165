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
// Whatever the name leads to when the write comes, it never lands in one of the inputs
// RefuseOutputOverInput was told of: a link planted at the output meanwhile, or a name of
// a stream that was closed at the start and has since become an input's descriptor, is
// refused (result.refused; WriteFailureText says kOutputIsInputText).
[[nodiscard]] AtomicWriteResult WriteOutputFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Refuses, before anything is written, a run that would write into one of its `inputs`:
// an output path of `outputs` that is one of them (the same file by any name, IdentifyFile),
// or standard output open on one of them, as after ">> input", whether it would carry the
// data or only the status lines. Prints "PATH: The output would replace an input file"
// (PATH "standard output" for the stream, with the input named after the text) and answers
// kExitUsage; kExitSuccess when nothing is in the way. The inputs are remembered for
// every later WriteOutputFile of the run. A name of standard output among
// `outputs` is left to the stream's own check.
[[nodiscard]] int RefuseOutputOverInput(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);
// "Fail to write the output file: REASON", the system's reason on the same line; for a
// write refused as landing in an input, "The output would replace an input file".
[[nodiscard]] std::string WriteFailureText(const AtomicWriteResult& result);
