#include "image/file_bytes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <utility>


namespace {

// Each read asks for at most this much, so a file that grows while it is read is caught
// at the bound within one piece.
constexpr std::int64_t kPieceBytes = std::int64_t{1} << 16;

// Bytes from the current position to the end of a regular file; -1 when that cannot be told.
std::int64_t BytesAhead(std::FILE* file)
{
    struct stat status {};
    if (::fstat(::fileno(file), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    const long position = std::ftell(file);
    return position < 0 ? -1 : std::max<std::int64_t>(0, status.st_size - position);
}

}  // namespace

BoundedRead ReadBoundedFile(std::FILE* file, std::int64_t maxBytes, BeyondBound beyond, std::vector<std::uint8_t>& out)
{
    if (file == nullptr || maxBytes < 0)
        return BoundedRead::kFailed;
    const std::int64_t ahead = BytesAhead(file);
    if (beyond == BeyondBound::kRefuse && ahead > maxBytes)
        return BoundedRead::kTooLong;
    std::vector<std::uint8_t> bytes;
    if (ahead > 0)
        bytes.reserve(static_cast<std::size_t>(std::min(ahead, maxBytes)));
    // A refusing read asks for one byte past the bound, so a file of exactly `maxBytes` is
    // told from a longer one; a cutting read stops at the bound, so the file stands right
    // after what it delivered.
    const std::int64_t asked = beyond == BeyondBound::kRefuse ? maxBytes + 1 : maxBytes;
    for (;;) {
        const std::int64_t room = asked - static_cast<std::int64_t>(bytes.size());
        if (room == 0)
            break;
        const auto want = static_cast<std::size_t>(std::min(kPieceBytes, room));
        const std::size_t start = bytes.size();
        bytes.resize(start + want);
        const std::size_t got = std::fread(bytes.data() + start, 1, want, file);
        bytes.resize(start + got);
        if (static_cast<std::int64_t>(bytes.size()) > maxBytes)
            return BoundedRead::kTooLong;
        if (got < want)
            break;
    }
    if (std::ferror(file))
        return BoundedRead::kFailed;
    out = std::move(bytes);
    return BoundedRead::kRead;
}
