#pragma once

#include <cstdint>

// Encodes record bytes 58 .. 58 + count - 1 (the pixels after the image record header) as
// the RLE stream; answers the stream length. At most 2 x count bytes go to `destination`;
// a null destination stores nothing and answers the length. count <= 0 or a null record
// answers 0. Keeps no state between calls, so calls may run side by side.
[[nodiscard]] int EncodeRle(std::uint8_t* destination, const std::uint8_t* record, int count);

// Decodes a whole RLE stream into exactly `expected` bytes at `destination`. Answers
// `expected`, or -1 when the stream is truncated, malformed or would give another count.
[[nodiscard]] int DecodeRle(std::uint8_t* destination, int expected, const std::uint8_t* stream,
                            int streamLength);
