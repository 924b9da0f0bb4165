#pragma once

#include <cstdint>
#include <span>

#include "image/picture_decoder.h"

// What a picture file's first bytes say, format by format: the first of each decoder's
// entry points. They stand apart from the decoders, which need the codec libraries, since
// the page, which has none of them, tells a picture's format by them too.
// `first`: up to kSignatureBytes first bytes; `fileBytes`: the file's size, -1 unknown.

// "BM" and an info header size that writers use after the 14-byte file header: a bare
// signature. With one plane and a known bit count after it as well: a header, since a
// database's title, which may start like a BMP, has only zeros or letters left there.
[[nodiscard]] SniffMatch SniffBmp(std::span<const std::uint8_t> first, std::int64_t fileBytes);
// FF D8 FF: a magic number.
[[nodiscard]] SniffMatch SniffJpeg(std::span<const std::uint8_t> first, std::int64_t fileBytes);
// "GIF87a" or "GIF89a": a magic number.
[[nodiscard]] SniffMatch SniffGif(std::span<const std::uint8_t> first, std::int64_t fileBytes);
// The PNG signature: a magic number; with the IHDR chunk's length and name after it, which
// every PNG has first and no title reaches, a header.
[[nodiscard]] SniffMatch SniffPng(std::span<const std::uint8_t> first, std::int64_t fileBytes);
// "RIFF" and "WEBP" at byte 8: a magic number.
[[nodiscard]] SniffMatch SniffWebp(std::span<const std::uint8_t> first, std::int64_t fileBytes);
// A leading "ftyp" box whose major brand, or one of its compatible brands that the bytes
// reach, is a HEIF, HEIC or AVIF still or sequence: a magic number. A video file (isom,
// mp41...) is none.
[[nodiscard]] SniffMatch SniffHeif(std::span<const std::uint8_t> first, std::int64_t fileBytes);
