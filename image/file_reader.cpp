#include "image/file_reader.h"

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

#include "image/picture_source.h"

namespace {

// One refill reads this much; large enough that a row-at-a-time reader rarely waits on it.
constexpr int kReadAheadBytes = 16384;

}  // namespace

CFileReader::CFileReader(CPictureSource& source) : file(source.Rewound())
{
    if (file != nullptr)
        buffer.resize(kReadAheadBytes);
}

int CFileReader::RefillAndTake()
{
    if (file == nullptr)
        return -1;
    bufferStart += valid;
    position = 0;
    valid = static_cast<int>(std::fread(buffer.data(), 1, buffer.size(), file));
    if (valid == 0)
        return -1;
    return buffer[position++];
}

int CFileReader::Read(std::uint8_t* dest, int count)
{
    int delivered = 0;
    while (delivered < count) {
        if (position == valid) {
            const int first = RefillAndTake();
            if (first < 0)
                break;
            dest[delivered++] = static_cast<std::uint8_t>(first);
            continue;
        }
        const int chunk = std::min(count - delivered, valid - position);
        std::memcpy(dest + delivered, buffer.data() + position, static_cast<std::size_t>(chunk));
        position += chunk;
        delivered += chunk;
    }
    return delivered;
}

std::int64_t CFileReader::Skip(std::int64_t count)
{
    // Passing over the bytes rather than seeking keeps the count honest at the end of the
    // file; the counts skipped here are colour tables and extension blocks, never large
    // unless the file itself is.
    std::int64_t skipped = 0;
    while (skipped < count) {
        if (position == valid) {
            if (RefillAndTake() < 0)
                break;
            ++skipped;
            continue;
        }
        const std::int64_t chunk = std::min<std::int64_t>(count - skipped, valid - position);
        position += static_cast<int>(chunk);
        skipped += chunk;
    }
    return skipped;
}

int CFileReader::Seek(std::int64_t offset)
{
    if (file == nullptr || offset < 0)
        return 0;
    if (offset >= bufferStart && offset <= bufferStart + valid) {
        position = static_cast<int>(offset - bufferStart);
        return 1;
    }
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0)
        return 0;
    bufferStart = offset;
    position = 0;
    valid = 0;
    return 1;
}

std::int64_t CFileReader::Size() const
{
    if (file == nullptr)
        return -1;
    struct stat info {};
    // Only a regular file's size says how many bytes a read will deliver.
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}

std::int64_t CFileReader::BytesLeft() const
{
    const std::int64_t size = Size();
    if (size < 0)
        return -1;
    return std::max<std::int64_t>(size - Tell(), 0);
}
