#pragma once

#include <string>

class CRowSink;

// What a picture file's header tells without decoding its pixels.
struct PictureInfo {
    int width = 0;          // as the pixels are stored
    int height = 0;
    int orientation = 1;    // Exif orientation 1..8; 1 when the file gives none
    int displayWidth = 0;   // as the picture stands once the orientation is applied
    int displayHeight = 0;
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
