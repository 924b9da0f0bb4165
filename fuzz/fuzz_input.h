#pragma once

#include <cstddef>
#include <cstdint>

// Runs one fuzz input through the target's checks (tests/support/reader_checks.h) and
// aborts, which the fuzzer reports as a crash, when one of them fails. The picture readers
// get the bytes as a file that lives in memory (memfd): a run does not wear on the disk
// and leaves nothing behind.
int RunFuzzInput(const char* target, const std::uint8_t* data, std::size_t size);
