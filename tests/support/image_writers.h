#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/fixtures.h"

// JPEG and PNG files for reader tests, encoded in memory through libjpeg and libpng.

// The colour space a JPEG file is stored in, and so the samples it is given:
// Gray 1 per pixel, Rgb and YCbCr 3 (red, green, blue), Cmyk and Ycck 4 (inks),
// TwoChannel 2 (a colour space the reader cannot name).
enum class JpegColour { Gray, YCbCr, Rgb, Cmyk, Ycck, TwoChannel };

struct JpegOptions {
    int quality = 95;
    bool progressive = false;
    // Arithmetic coding packs a flat picture into almost nothing.
    bool arithmetic = false;
    // CMYK and YCCK files written with the Adobe marker carry inverted inks (255 is no ink).
    bool adobeMarker = true;
    // Gray progressive files only: when above 0, one DC scan then, for each of the 63 AC
    // coefficients alone, this many scans of successive approximation (at most 11).
    int scansPerCoefficient = 0;
    // When not empty, the payload of an APP1 segment written right after the header
    // (for Exif: "Exif\0\0" and the TIFF block).
    std::vector<std::uint8_t> app1{};
};

// Samples are interleaved per pixel, top row first, left to right.
[[nodiscard]] std::vector<std::uint8_t> EncodeJpeg(int width, int height, JpegColour colour,
                                                   const std::vector<std::uint8_t>& samples,
                                                   const JpegOptions& options = {});

struct PngImage {
    int width = 0;
    int height = 0;
    int colorType = 0;  // PNG colour type: 0, 2, 3, 4 or 6
    int bitDepth = 8;
    bool interlaced = false;
    int compressionLevel = 6;
    // When above 0, the image data is split into chunks of this many bytes.
    int idatBytes = 0;
    // One value per channel per pixel (gray; red, green, blue; index; then alpha), top row
    // first, each below 2^bitDepth.
    std::vector<std::uint16_t> samples;
    // PLTE: required for colour type 3, a suggested palette for colour types 2 and 6.
    std::vector<Rgb> palette;
    // tRNS: alpha per palette entry for colour type 3.
    std::vector<std::uint8_t> paletteAlpha;
    // tRNS: the transparent gray (one value) or colour (three) for colour types 0 and 2.
    std::optional<std::vector<std::uint16_t>> transparent;
    // When not empty, an eXIf chunk (a TIFF block) written before the image data.
    std::vector<std::uint8_t> exif{};
};

// A TIFF block in the byte order of `bigEndian` whose first directory holds one entry:
// the Exif Orientation (tag 0x0112, one SHORT) with `orientation`.
[[nodiscard]] std::vector<std::uint8_t> ExifWithOrientation(int orientation, bool bigEndian = false);
// The same behind "Exif\0\0", as a JPEG APP1 segment holds it.
[[nodiscard]] std::vector<std::uint8_t> ExifApp1WithOrientation(int orientation, bool bigEndian = false);

[[nodiscard]] std::vector<std::uint8_t> EncodePng(const PngImage& image);

// Channels per pixel of a PNG colour type.
[[nodiscard]] int PngChannels(int colorType);

// A JPEG of a few hundred bytes whose frame header claims width x height, cut right
// after its scan header: it holds no pixel data at all, so only the header can answer.
[[nodiscard]] std::vector<std::uint8_t> JpegClaiming(int width, int height);

// A PNG of a few dozen bytes, its signature and an IHDR of width x height (8-bit gray) and
// nothing more: a header that a size check reads, and that no load can decode.
[[nodiscard]] std::vector<std::uint8_t> PngHeaderOnly(int width, int height);
