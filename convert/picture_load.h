#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/image_impl.h"
#include "image/picture_decoder.h"
#include "image/picture_info.h"
#include "image/picture_source.h"

class CImageObject;

// The one way a picture file is read, whoever asks (the conversion, its fitted load, the
// thumbnailer, a front end that shows a size): the file is opened once (CPictureSource),
// its first bytes choose the format's row in the format table, and that row's decoder reads
// the header and then the pixels, all through the same descriptor.

// The readable file type (ImageFileType) that the first `count` bytes of a file name most
// strongly (see SniffMatch); between formats whose bytes match as strongly, the first in
// the format table. -1 when they name none or are too few. `fileBytes`: the file's size,
// -1 when it cannot be told.
[[nodiscard]] int TypeFromSignature(const std::uint8_t* bytes, std::size_t count, std::int64_t fileBytes = -1);

// The type to read `source` as when its extension names `hint`: the type its first bytes
// name, so that a JPEG saved as photo.png still reads, else `hint`. A hint without reader
// (-1, an unknown extension) is answered as it is, so such a file stays refused; so is a
// source that is not open, which its decoder then reports.
[[nodiscard]] int ChooseReadType(const CPictureSource& source, int hint);

// What `source` is read as and what its header says: read once, and handed to the load
// that follows, so a decoder's header is parsed once per load.
struct SourceHeader {
    int type = -1;       // ChooseReadType's answer (ImageFileType)
    bool read = false;   // whether the decoder of `type` took the header
    PictureInfo info;    // empty unless `read`
};

// The header of `source` read as ChooseReadType chooses for `type` (-1 takes it from the
// extension), within `limits`, as ReadPictureInfo reads it.
[[nodiscard]] SourceHeader ReadSourceHeader(CPictureSource& source, int type, const DecodeLimits& limits = {});

// Fills `info` from the header of `source`, read as the type ChooseReadType gives for
// `type` (an ImageFileType; -1 takes it from the extension), as a load would read it.
// Reads no pixels and allocates nothing of the picture's size. 1 read; 0 when the type
// has no decoder or the header is not one the decoder accepts. A GIF without an image
// gives 1 and a size of 0 x 0, as its decoder gives an empty picture.
[[nodiscard]] int ReadPictureInfo(CPictureSource& source, int type, PictureInfo& info);
// The same for the file at `path`, opened once for it.
[[nodiscard]] int ReadPictureInfo(const std::string& path, int type, PictureInfo& info);
[[nodiscard]] int ReadPictureInfo(const std::string& path, PictureInfo& info);

// What a load will cost, told from the header before anything is decoded: the pixels the
// decoder works through, and the bytes it holds at its peak (its own store, the library's
// buffers, the copy that turns the picture upright; not the fitted result).
struct LoadCost {
    std::int64_t pixels = 0;
    std::int64_t storeBytes = 0;
};

// What a load of a picture read as `type` (its content's choice) whose header gave `info`
// costs, when it asks for at least minWidth x minHeight in stored sides (0 x 0: whole) and
// hands its rows to a sink (`streamed`) or keeps them. Interlaced PNG and GIF files, turned
// pictures and files read without a sink are held whole; a multi-scan JPEG buffers its
// coefficients; HEIF and lossless WebP are decoded whole whatever size is asked.
[[nodiscard]] LoadCost EstimateLoadCost(int type, const PictureInfo& info, int minWidth, int minHeight, bool streamed);

// Whether such a load is within `limits` and within the budget the picture data earn it
// (image_limits.h: a reduced load's, or one at the original size's). 1 may; 0 when the
// picture is beyond either. An image database is bounded by its file alone, and always may.
[[nodiscard]] int LoadAffords(int type, const PictureInfo& info, int minWidth, int minHeight, bool streamed,
                              const DecodeLimits& limits = {});

// Whether a load with a LoadRequest may read `source` as `type`, the type its content chose
// (ChooseReadType), whose header gave `info`: LoadAffords for a fit as LoadFittedPicture
// asks it (rows streamed when the picture stands upright). 1 may; 0 when the picture is
// beyond its budget.
[[nodiscard]] int ReducedLoadAffords(const CPictureSource& source, int type, const PictureInfo& info);

// Reads `source` into `out` by the decoder its content chooses for `type` (as
// ReadPictureInfo), with what `request` asks beyond the picture as stored (see
// LoadRequest). A header beyond `limits`, or a load beyond its budget (LoadAffords), is
// refused before anything is decoded; the decoder decodes that header's picture or none. A picture whose file gives
// an orientation is turned upright, unless its rows went to a row sink. How the read went;
// `out` records the type read and the file's name.
[[nodiscard]] ReadResult LoadPicture(CPictureSource& source, int type, const LoadRequest& request, CImageObject& out,
                                     const DecodeLimits& limits = {});
// The same with the header already read (ReadSourceHeader with the same limits).
[[nodiscard]] ReadResult LoadPicture(CPictureSource& source, const SourceHeader& header, const LoadRequest& request,
                                     CImageObject& out, const DecodeLimits& limits = {});
// The same for the file at `path`, opened once for it, read whole.
[[nodiscard]] ReadResult LoadPicture(const std::string& path, int type, CImageObject& out);
