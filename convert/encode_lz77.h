#pragma once

#include <cstdint>

// The longest stream EncodeLz77 can write for `count` input bytes (all literals).
[[nodiscard]] constexpr int Lz77WorstCaseBytes(int count)
{
    return count + 2 + (count + 1 + 7) / 8;
}

// Encodes data bytes 0 .. count - 1 as the LZ77 stream and answers its length; the same
// input always gives the same stream, and calls may run side by side. `destination` must
// hold Lz77WorstCaseBytes(count) bytes. count 0 gives 00 00 00. A null destination,
// null data with a positive count, or a negative count answers -1 and writes nothing.
[[nodiscard]] int EncodeLz77(std::uint8_t* destination, const std::uint8_t* data, int count);

// Decodes a whole LZ77 stream into exactly `expected` bytes at `destination`. Answers
// `expected`, or -1 when the stream is truncated, has no end token (or anything after
// it), names a ring byte it never wrote, or would give another count. A reference may
// reach back a whole ring (2048 bytes), further than the encoder ever does.
[[nodiscard]] int DecodeLz77(std::uint8_t* destination, int expected, const std::uint8_t* stream,
                             int streamLength);
