#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

class CPictureSource;

// Reads one file front to back through a read-ahead buffer. Every call reports how much
// it delivered, so a caller decides whether a short read is an error; nothing is ever
// delivered from beyond the end of the file.
class CFileReader {
public:
    // Reads `source` from its first byte, through the source's own descriptor; the source
    // must outlive the reader, and nothing else reads it meanwhile. IsOpen tells whether
    // the source is.
    explicit CFileReader(CPictureSource& source);
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;

    [[nodiscard]] int IsOpen() const { return file != nullptr ? 1 : 0; }
    // The next byte as 0..255, or -1 at the end of the data.
    [[nodiscard]] int NextByte()
    {
        if (position < valid)
            return buffer[position++];
        return RefillAndTake();
    }
    // Copies up to `count` bytes to `dest`; the number delivered (less only at the end).
    [[nodiscard]] int Read(std::uint8_t* dest, int count);
    // Moves `count` bytes forward; the number passed over (less only at the end).
    std::int64_t Skip(std::int64_t count);
    // Offset from the start of the file of the byte NextByte would deliver.
    [[nodiscard]] std::int64_t Tell() const { return bufferStart + position; }
    // Moves to `offset` from the start of the file. 1 moved; 0 for a negative offset or a
    // file that cannot seek. An offset past the end is allowed: reads then deliver nothing.
    [[nodiscard]] int Seek(std::int64_t offset);
    // Bytes in the file, or -1 when that cannot be told (no file, or not a regular file).
    [[nodiscard]] std::int64_t Size() const;
    // Bytes from the current position to the end of the file: 0 past the end, -1 when
    // the size cannot be told.
    [[nodiscard]] std::int64_t BytesLeft() const;

private:
    int RefillAndTake();

    std::FILE* file = nullptr;
    std::vector<std::uint8_t> buffer;
    int position = 0;             // next byte in buffer
    int valid = 0;                // bytes of buffer that hold file data
    std::int64_t bufferStart = 0; // file offset of buffer[0]
};
