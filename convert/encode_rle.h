#pragma once

#include <cstdint>

// The longest stream EncodeRle can write for `count` input bytes. A literal run costs one
// byte more than it holds and, unless it is full or the last, is cut before a repeat of at
// least two bytes, so at worst three input bytes take four.
[[nodiscard]] constexpr int RleWorstCaseBytes(int count)
{
    return count + count / 2 + 2;
}

// Encodes data bytes 0 .. count - 1 as the RLE stream and answers its length; the same
// input always gives the same stream, and calls may run side by side. `destination` must
// hold RleWorstCaseBytes(count) bytes. count 0 gives the empty stream. A null destination,
// null data with a positive count, or a negative count answers -1 and writes nothing.
[[nodiscard]] int EncodeRle(std::uint8_t* destination, const std::uint8_t* data, int count);

// Decodes a whole RLE stream into exactly `expected` bytes at `destination`. Answers
// `expected`, or -1 when the stream is truncated, malformed or would give another count.
[[nodiscard]] int DecodeRle(std::uint8_t* destination, int expected, const std::uint8_t* stream,
                            int streamLength);
