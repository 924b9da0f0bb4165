#pragma once

#include <cstddef>
#include <cstdint>

// What the first bytes of a picture file say about it, read before the browser is asked to
// decode it: the browser's decoder gives no way to refuse a picture by its size, and a few
// hundred bytes may claim a frame that keeps it busy for seconds.
struct PictureHeader {
    enum class Outcome {
        kRead,         // width and height hold the picture's size, upright
        kNeedMore,     // the size lies beyond the bytes given; ask again with more
        kNotPicture,   // not a format the page converts, or a header no reader accepts
    };
    Outcome outcome = Outcome::kNotPicture;
    int width = 0;
    int height = 0;
    // A JPEG of several scans (progressive, or its components in separate scans), which a
    // decoder holds whole as coefficients before the first row comes out.
    bool multiScan = false;
};

// Reads the size from the first `count` bytes of a JPEG, PNG, GIF, BMP or WebP file, the
// format chosen by the file's content as the desktop chooses it. `wholeFile` says that the
// bytes are the entire file, so that kNeedMore is never answered for it. A JPEG's size is
// turned upright by its Exif orientation, as the browser turns the picture, and whether it
// has several scans is read from its frame and its first scan header; a GIF gives
// the larger of its screen and its first frame, as either may be what the browser makes.
// Every offset is checked against `count`; nothing is allocated.
[[nodiscard]] PictureHeader ReadPictureHeader(const std::uint8_t* bytes, std::size_t count, bool wholeFile);
