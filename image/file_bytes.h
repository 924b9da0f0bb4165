#pragma once

#include <cstdint>
#include <vector>

class CPictureSource;

// 1 and every byte of `source` in `bytes`; 0 when it is not open or holds more than
// `maxBytes` bytes, with `bytes` then empty. For readers whose library decodes from memory.
[[nodiscard]] int ReadFileBytes(CPictureSource& source, std::int64_t maxBytes, std::vector<std::uint8_t>& bytes);
