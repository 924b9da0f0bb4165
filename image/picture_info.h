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
// as Load(name, type) always has. Otherwise the caller will resample the picture to at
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

// Fills `info` from the header of the picture file at `path`, read as `type` (an
// ImageFileType; -1 takes it from the extension) or, as CImageObject::Load does, as the
// type the file's first bytes name when `type` is readable. Reads no
// pixels and allocates nothing of the picture's size. 1 read; 0 when the file cannot be
// opened, the type has no reader, or the header is not one the reader accepts. A GIF
// without an image gives 1 and a size of 0 x 0, as its reader gives an empty picture.
// The orientation comes from a JPEG's Exif APP1 segment or a PNG's eXIf chunk; a PNG is
// searched up to its first image data chunk, where writers put eXIf. A WebP file gives its
// canvas, a HEIF file its primary image as shown (0 when libheif is missing), both with
// orientation 1, since their readers give the picture as it stands.
[[nodiscard]] int ReadPictureInfo(const std::string& path, int type, PictureInfo& info);
[[nodiscard]] int ReadPictureInfo(const std::string& path, PictureInfo& info);

// Reads the size of a picture of our own image database type (see RegisterDatabaseReader):
// 1 with width and height filled, 0 when the file is not one the reader would read.
using PictureInfoReader = int (*)(const std::string& path, PictureInfo& info);
// Registered by the conversion layer with the database reader; until then ReadPictureInfo
// answers 0 for a database. Answers the reader it replaces. Safe to call from any thread.
PictureInfoReader RegisterDatabaseInfoReader(PictureInfoReader reader);
