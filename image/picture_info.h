#pragma once

#include <cstdint>
#include <string>

class CRowSink;

// What a picture file's header tells without decoding its pixels.
struct PictureInfo {
    int width = 0;          // as the pixels are stored
    int height = 0;
    int orientation = 1;    // Exif orientation 1..8; 1 when the file gives none
    int displayWidth = 0;   // as the picture stands once the orientation is applied
    int displayHeight = 0;
    // What the decode will cost beyond the sides, as far as the header tells; the load's
    // budget (LoadAffords) counts it, and the decoder refuses a file whose own header no
    // longer agrees with the one checked (CheckedHeaderAgrees).
    int depth = 0;                 // bits per pixel as the file stores them; 0 when not told
    bool interlaced = false;       // a PNG or GIF whose rows are done only by the last pass
    bool lossless = false;         // a WebP whose frame is decoded whole whatever size is asked
    std::int64_t bufferedBytes = 0;  // held whatever size is asked: a multi-scan JPEG's coefficients
    std::int64_t dataBytes = -1;   // bytes of the file that carry picture data; -1 when not told
};

// What a load may do beyond reading the picture as it is stored. 0 x 0 reads it whole,
// as a plain load always has. Otherwise the caller will resample the picture to at
// most this size, so a reader that can decode smaller (JPEG: 1/2, 1/4, 1/8) may, as long
// as the result is still at least this size, and a JPEG comes in full colour rather than
// through the 128-colour palette; a WebP file is decoded scaled to at most twice this
// size, never whole. The size counts in stored sides, before orientation. With a row sink,
// a PNG, BMP or GIF reader hands its rows to the sink as it decodes them, as they are
// stored (the orientation is not applied), and the picture it leaves is one row high (see
// CRowSink); a JPEG, WebP, HEIF or database reader ignores the sink.
struct LoadRequest {
    int minWidth = 0;
    int minHeight = 0;
    CRowSink* rowSink = nullptr;
};
