#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes `size` bytes as the whole content of the file `path`. The bytes go to a fresh
// temporary file beside the target, which is flushed to the disk and then renamed over
// the target. 1 written; 0 failed, in which case any earlier file of that name is
// untouched and no temporary file is left behind.
[[nodiscard]] int WriteFileAtomically(const std::string& path, const std::uint8_t* data,
                                      std::size_t size);
