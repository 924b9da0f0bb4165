#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "convert/encode_rle.h"

namespace {

// The encoder reads the pixels that follow the 58-byte image record header.
constexpr std::size_t kRecordHeaderBytes = 58;

// Encoding the bytes and decoding the stream must give the bytes back.
void CheckRoundTrip(const std::uint8_t* bytes, int count)
{
    std::vector<std::uint8_t> record(kRecordHeaderBytes, 0xEE);
    record.insert(record.end(), bytes, bytes + count);
    std::vector<std::uint8_t> stream(2 * static_cast<std::size_t>(count) + 1);
    const int length = EncodeRle(stream.data(), record.data(), count);
    if (length < 0 || length > 2 * count)
        std::abort();
    std::vector<std::uint8_t> decoded(static_cast<std::size_t>(count) + 1);
    if (DecodeRle(decoded.data(), count, stream.data(), length) != count)
        std::abort();
    if (!std::equal(bytes, bytes + count, decoded.begin()))
        std::abort();
}

}  // namespace

// Input: the expected decoded size in two bytes (low byte first), then an RLE stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int expected = data[0] | data[1] << 8;
    const int streamLength = static_cast<int>(size - 2);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(expected));
    const int decoded = DecodeRle(out.data(), expected, data + 2, streamLength);
    if (decoded != expected && decoded != -1)
        std::abort();
    if (decoded > 0)
        CheckRoundTrip(out.data(), decoded);
    if (streamLength > 0)
        CheckRoundTrip(data + 2, streamLength);
    return 0;
}
