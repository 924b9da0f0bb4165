#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Numbers stored in files and records, read and written one byte at a time so that neither
// the host's byte order nor the alignment of the address matters. Bitmap and GIF files are
// little-endian; the handheld's databases and image records are big-endian. The callers
// check that the bytes lie inside their buffer.

[[nodiscard]] inline std::uint16_t GetLittleEndian16(const std::uint8_t* in)
{
    return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

[[nodiscard]] inline std::uint32_t GetLittleEndian32(const std::uint8_t* in)
{
    return std::uint32_t{in[0]} | (std::uint32_t{in[1]} << 8) | (std::uint32_t{in[2]} << 16)
           | (std::uint32_t{in[3]} << 24);
}

// Only the low 16 bits of `value` are stored.
inline void PutLittleEndian16(std::uint8_t* out, std::uint32_t value)
{
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutLittleEndian32(std::uint8_t* out, std::uint32_t value)
{
    PutLittleEndian16(out, value & 0xFFFF);
    PutLittleEndian16(out + 2, value >> 16);
}

[[nodiscard]] inline std::uint16_t GetBigEndian16(const std::uint8_t* in)
{
    return static_cast<std::uint16_t>((in[0] << 8) | in[1]);
}

// The three bytes of a 24-bit field, such as a database record's unique id.
[[nodiscard]] inline std::uint32_t GetBigEndian24(const std::uint8_t* in)
{
    return (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
}

[[nodiscard]] inline std::uint32_t GetBigEndian32(const std::uint8_t* in)
{
    return (std::uint32_t{GetBigEndian16(in)} << 16) | GetBigEndian16(in + 2);
}

// Eight bytes, the first most significant: comparing two such numbers orders the byte
// strings as a byte-by-byte comparison does. One load, as the LZ77 match search needs.
[[nodiscard]] inline std::uint64_t GetBigEndian64(const std::uint8_t* in)
{
    std::uint64_t word;
    std::memcpy(&word, in, sizeof word);
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    return word;
}

// Only the low 16 bits of `value` are stored.
inline void PutBigEndian16(std::uint8_t* out, std::uint32_t value)
{
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value);
}

// Only the low 24 bits of `value` are stored.
inline void PutBigEndian24(std::uint8_t* out, std::uint32_t value)
{
    out[0] = static_cast<std::uint8_t>(value >> 16);
    PutBigEndian16(out + 1, value & 0xFFFF);
}

inline void PutBigEndian32(std::uint8_t* out, std::uint32_t value)
{
    PutBigEndian16(out, value >> 16);
    PutBigEndian16(out + 2, value & 0xFFFF);
}
