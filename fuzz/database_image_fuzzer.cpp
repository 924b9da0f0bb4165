/*
 * Hands each fuzz input to the shared runner as target "database_image".
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return RunFuzzInput("database_image", data, size);
}
