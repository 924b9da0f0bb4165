#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "image/file_handle.h"

// How many first bytes of a file a sniffer sees: an image database names its type at bytes
// 60 to 63 and its first record's place at 78 to 81, and a HEIF file lists its brands from
// byte 8.
constexpr std::size_t kSignatureBytes = 96;

// A picture file, opened once for everything that reads it: the choice of decoder by its
// first bytes, its header and its pixels all read through this one descriptor. The open
// never waits and only a regular file is kept (OpenRegularFile), so a name switched to a
// FIFO or a device between two looks cannot be read by the second, since there is none.
class CPictureSource {
public:
    // Opens `path`; IsOpen tells whether that worked and OpenError why not.
    explicit CPictureSource(std::string path);
    CPictureSource(const CPictureSource&) = delete;
    CPictureSource& operator=(const CPictureSource&) = delete;

    [[nodiscard]] bool IsOpen() const { return file != nullptr; }
    // The errno of a failed open: EINVAL for anything but a regular file; 0 when open.
    [[nodiscard]] int OpenError() const { return openError; }
    [[nodiscard]] const std::string& Path() const { return path; }
    // The file's size when it was opened; -1 when not open.
    [[nodiscard]] std::int64_t Size() const { return size; }
    // Up to kSignatureBytes first bytes, as the file held them when it was opened.
    [[nodiscard]] std::span<const std::uint8_t> Head() const { return {head.data(), headCount}; }
    // The file positioned at its first byte, with no error or end mark left from an
    // earlier read; null when not open. The source keeps owning it.
    [[nodiscard]] std::FILE* Rewound();

private:
    std::string path;
    FilePtr file;
    int openError = 0;
    std::int64_t size = -1;
    std::array<std::uint8_t, kSignatureBytes> head{};
    std::size_t headCount = 0;
};
