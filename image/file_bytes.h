#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// What ReadBoundedFile found.
enum class BoundedRead {
    kRead,     // every byte up to the end of the file, or the first `maxBytes` of a cut one
    kTooLong,  // the file holds more than `maxBytes` and was refused
    kFailed,   // a read failed (errno says why)
};
// What a file holding more than the bound gets.
enum class BeyondBound {
    kRefuse,  // refused; when its size tells so already, before a byte of it is read
    kCut,     // its first bytes are kept, and the file stands right after them
};

// Reads `file` from where it stands to its end into `out`, never holding more than
// `maxBytes` bytes: the one bounded read of pictures, databases and settings. The size
// the file has when it is looked at is only a hint, as it may grow or shrink while it is
// read. `out` is untouched unless kRead. The caller keeps owning `file`.
[[nodiscard]] BoundedRead ReadBoundedFile(std::FILE* file, std::int64_t maxBytes, BeyondBound beyond,
                                          std::vector<std::uint8_t>& out);
