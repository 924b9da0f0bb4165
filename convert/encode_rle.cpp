#include "convert/encode_rle.h"

#include <cassert>
#include <cstring>

namespace {

// Both kinds of run cover at most this many bytes.
constexpr int kMaxRun = 128;
// A repeat run's control byte is its length plus this; 0x80 (length 1) never occurs.
constexpr int kRepeatBias = 127;

// Output of one encoding call: where the bytes go and the stream position. Everything
// lives in the call, so the encoder is re-entrant.
class CRleWriter {
public:
    explicit CRleWriter(std::uint8_t* destination) : out(destination) {}

    void Literal(const std::uint8_t* bytes, int length)
    {
        assert(length >= 1 && length <= kMaxRun);
        out[written] = static_cast<std::uint8_t>(length - 1);
        std::memcpy(out + written + 1, bytes, static_cast<std::size_t>(length));
        written += length + 1;
    }

    void Repeat(std::uint8_t value, int length)
    {
        assert(length >= 2 && length <= kMaxRun);
        out[written] = static_cast<std::uint8_t>(length + kRepeatBias);
        out[written + 1] = value;
        written += 2;
    }

    [[nodiscard]] int Written() const { return written; }

private:
    std::uint8_t* out;
    int written = 0;
};

// Length of the run of bytes equal to in[0], at most `limit` (limit >= 1).
int EqualRun(const std::uint8_t* in, int limit)
{
    int length = 1;
    while (length < limit && in[length] == in[0])
        ++length;
    return length;
}

// Length of the literal run that starts at in[0] when in[0] != in[1] (or in[0] is last):
// it stops before the first byte of an equal pair, since that pair opens a repeat run,
// or when it is full.
int LiteralRun(const std::uint8_t* in, int limit)
{
    assert(limit == 1 || in[1] != in[0]);
    int length = 1;
    while (length < limit && in[length] != in[length - 1])
        ++length;
    return length < limit ? length - 1 : length;
}

}  // namespace

// The greedy byte-at-a-time state machine (a pair opens a repeat run, a pending literal run
// is cut just before that pair, every run is emitted when it reaches 128 bytes and the next
// byte then always starts afresh) is computed here one whole run at a time: after every
// emitted run that machine is back in its starting state, so each run depends only on the
// bytes from its own start.
int EncodeRle(std::uint8_t* destination, const std::uint8_t* data, int count)
{
    if (destination == nullptr || count < 0 || (data == nullptr && count > 0))
        return -1;
    const std::uint8_t* const in = data;
    CRleWriter writer(destination);
    int at = 0;
    while (at < count) {
        const int remaining = count - at;
        const int limit = remaining < kMaxRun ? remaining : kMaxRun;
        if (limit >= 2 && in[at] == in[at + 1]) {
            const int length = EqualRun(in + at, limit);
            writer.Repeat(in[at], length);
            at += length;
        } else {
            const int length = LiteralRun(in + at, limit);
            writer.Literal(in + at, length);
            at += length;
        }
    }
    return writer.Written();
}

int DecodeRle(std::uint8_t* destination, int expected, const std::uint8_t* stream,
              int streamLength)
{
    if (expected < 0 || streamLength < 0 || (destination == nullptr && expected > 0)
        || (stream == nullptr && streamLength > 0))
        return -1;
    int produced = 0;
    int at = 0;
    while (at < streamLength) {
        const int control = stream[at++];
        if (control < 0x80) {
            const int length = control + 1;
            if (length > streamLength - at || length > expected - produced)
                return -1;
            std::memcpy(destination + produced, stream + at, static_cast<std::size_t>(length));
            at += length;
            produced += length;
        } else {
            // 0x80 would be a repeat of one byte, which no encoder writes.
            const int length = control - kRepeatBias;
            if (length < 2 || at >= streamLength || length > expected - produced)
                return -1;
            std::memset(destination + produced, stream[at++], static_cast<std::size_t>(length));
            produced += length;
        }
    }
    return produced == expected ? expected : -1;
}
