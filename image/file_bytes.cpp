#include "image/file_bytes.h"

#include <algorithm>

#include "image/file_reader.h"

namespace {

// A file whose size cannot be told (a pipe) is read in pieces of this size.
constexpr int kPieceBytes = 1 << 20;

}  // namespace

int ReadFileBytes(CPictureSource& source, std::int64_t maxBytes, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    CFileReader reader(source);
    if (!reader.IsOpen())
        return 0;
    const std::int64_t size = reader.Size();
    if (size > maxBytes)
        return 0;
    // The size is only a hint: the file may change while it is read, so the loop stops at
    // the end of the data and at the cap, whichever comes first.
    if (size > 0)
        bytes.reserve(static_cast<std::size_t>(size));
    for (;;) {
        const std::int64_t room = maxBytes + 1 - static_cast<std::int64_t>(bytes.size());
        const int want = static_cast<int>(std::min<std::int64_t>(kPieceBytes, room));
        const std::size_t start = bytes.size();
        bytes.resize(start + static_cast<std::size_t>(want));
        const int got = reader.Read(bytes.data() + start, want);
        bytes.resize(start + static_cast<std::size_t>(got));
        if (static_cast<std::int64_t>(bytes.size()) > maxBytes) {
            bytes.clear();
            return 0;
        }
        if (got < want)
            return 1;
    }
}
