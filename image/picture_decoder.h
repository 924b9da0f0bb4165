#pragma once

#include <cstdint>
#include <span>

#include "image/image_impl.h"
#include "image/image_limits.h"

class CImageObject;
class CPictureSource;
struct LoadRequest;
struct PictureInfo;

// Every decoder has the same three entry points, so that one table can hold them all and
// one load path can ask any of them: what the first bytes say, what the header says, and
// the picture itself.

// How much a file's first bytes say it is a decoder's format. A database's first bytes are
// its title, which may spell a short magic number, so a match counts for what it holds:
// a header that reaches past anything a title can spell wins over a magic number, which
// wins over a bare signature that ordinary text may start with.
enum class SniffMatch { kNone, kBareSignature, kMagic, kHeader };

// Limits a decode keeps to, whatever its file claims: a picture of more pixels, or one whose
// store or file would take more bytes, is refused from its header, before anything of its
// size is allocated. The programs read with the defaults; the fuzz targets pass smaller
// ones, since a few bytes that claim a huge frame are legal and only cost time, which would
// spend the fuzzer's budget on zeroing memory.
struct DecodeLimits {
    std::int64_t maxPixels = kMaxImagePixels;
    std::int64_t maxStoreBytes = kMaxStoreBytes;
    // The pixels a load may work through (LoadAffords), which a reader that samples its
    // picture (an image database) does not; the sides the picture may claim are maxPixels'.
    std::int64_t maxDecodedPixels = kMaxImagePixels;

    // Whether a width x height picture has more pixels than these limits allow. In 64 bits,
    // so the product of two ints never wraps below the limit.
    [[nodiscard]] constexpr bool ExceedPixels(std::int64_t width, std::int64_t height) const
    {
        return width * height > maxPixels;
    }
};

// `first`: up to kSignatureBytes first bytes of the file; `fileBytes`: its size, -1 when
// it cannot be told.
using SniffFunction = SniffMatch (*)(std::span<const std::uint8_t> first, std::int64_t fileBytes);
// Fills `header` from the file's header alone, reading no pixels and allocating nothing of
// the picture's size. 1 read; 0 when the header is not one the decoder accepts. A size
// beyond `limits` is still told, so that a refusal can say the picture is too large, except
// by the decoders whose library must be asked to open the picture to tell it.
using HeaderFunction = int (*)(CPictureSource& source, const DecodeLimits& limits, PictureInfo& header);
// Reads the picture into `out`, as stored (no orientation applied), or smaller where the
// format allows and `request` asks. `header` is what ReadHeader gave, or empty when it
// failed: the decoder reads what it needs itself. Nothing beyond `limits` is decoded. How
// the read went (see ReadResult); the picture a failed read leaves in `out` is empty.
using DecodeFunction = ReadResult (*)(CPictureSource& source, const PictureInfo& header, const LoadRequest& request,
                                      const DecodeLimits& limits, CImageObject& out);
