#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 1 and every byte of the file `name` in `bytes`; 0 when it cannot be opened or holds more
// than `maxBytes` bytes, with `bytes` then empty. For readers whose library decodes from
// memory.
[[nodiscard]] int ReadFileBytes(const std::string& name, std::int64_t maxBytes, std::vector<std::uint8_t>& bytes);
