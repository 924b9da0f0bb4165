#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/picture_decoder.h"

// What must hold after the readers and decoders meet any input at all: the fuzz targets
// abort when a check fails, and the tests replay the fuzz corpora and the inputs that
// once broke a check. `target` names the fuzz target: "bmp", "gif", "jpeg", "png", "webp",
// "heif", "database_image" (the picture readers, given the file at `path`; the last reads
// our image databases), "pdb" (the container parser and image record decoder), "record" (one
// image record: the header read and the decode), "rle" and "lz77" (the stream decoders: two
// bytes of expected size, low byte first, then the stream). Answers "" when every promise
// held, else what broke.
// `read`, when given, receives the reader's answer (or the decoder's). The picture readers
// read within `limits`.
[[nodiscard]] std::string CheckInput(const std::string& target, const std::string& path,
                                     const std::uint8_t* data, std::size_t size, int* read = nullptr,
                                     const DecodeLimits& limits = {});
