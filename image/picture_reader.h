#pragma once

#include <memory>
#include <utility>

#include "image/image_impl.h"
#include "image/image_object.h"
#include "image/picture_decoder.h"
#include "image/picture_info.h"

class CPictureSource;
class CRowSink;

// Whether `reread`, a header read again by the decoder, describes the picture `checked`
// did: the same sides and, where both tell them (non-zero depth), the same depth and
// interlacing. Always true when nothing was checked (0 x 0).
[[nodiscard]] inline bool HeadersAgree(const PictureInfo& checked, const PictureInfo& reread)
{
    if (checked.width == 0 && checked.height == 0)
        return true;
    const bool depthsTold = reread.depth != 0 && checked.depth != 0;
    return reread.width == checked.width && reread.height == checked.height
           && (!depthsTold || (reread.depth == checked.depth && reread.interlaced == checked.interlaced));
}

// A picture that a decoder fills from a file: the format readers derive from it, for the
// store they build in place. What a load asks beyond the picture as stored comes with it.
class CPictureReader : public CImageImpl {
public:
    // The size the caller will resample the picture read to (LoadRequest's minimum sides);
    // 0 x 0 reads it whole. A reader that can give a smaller picture, still at least this
    // size, may.
    void SetLoadSize(int minWidth, int minHeight)
    {
        loadMinWidth = minWidth;
        loadMinHeight = minHeight;
    }
    // Where the read hands its rows instead of keeping them (see CRowSink); null keeps them
    // in the picture. A reader that can stream its format does; the others ignore it. The
    // sink must outlive the read.
    void SetRowSink(CRowSink* sink) { rowSink = sink; }
    // What the read may claim at most; the defaults are the programs' own.
    void SetLimits(const DecodeLimits& decodeLimits) { limits = decodeLimits; }
    // The header the load checked against its limits and budget (empty when it could not
    // be read). The file is read again to decode it, and may have changed in between: the
    // reader decodes only the picture that header describes (CheckedHeaderAgrees).
    void SetCheckedHeader(const PictureInfo& header) { checked = header; }

protected:
    // Every read starts from an empty picture.
    void BeginRead() { Empty(); }
    // Whether the header the reader has just read again agrees with the checked one: the
    // same sides and, where the reader tells them (non-zero depth), the same depth and
    // interlacing. Always true when no header was checked.
    [[nodiscard]] bool CheckedHeaderAgrees(const PictureInfo& reread) const { return HeadersAgree(checked, reread); }

    int loadMinWidth = 0;
    int loadMinHeight = 0;
    CRowSink* rowSink = nullptr;
    DecodeLimits limits;
    PictureInfo checked;
};

// A decoder's last step: `picture` (a reader set up for its format) reads `source`, whose
// checked header is `header`, with what `request` asks, within `limits`, and becomes
// `out`'s picture. How the read went.
template <typename Reader>
[[nodiscard]] ReadResult ReadInto(std::unique_ptr<Reader> picture, CPictureSource& source, const PictureInfo& header,
                                  const LoadRequest& request, const DecodeLimits& limits, CImageObject& out)
{
    picture->SetCheckedHeader(header);
    picture->SetLoadSize(request.minWidth, request.minHeight);
    picture->SetRowSink(request.rowSink);
    picture->SetLimits(limits);
    const ReadResult result = picture->ResultOfRead(picture->Read(source));
    out.Adopt(std::move(picture), result);
    return result;
}

template <typename Reader>
[[nodiscard]] ReadResult ReadInto(CPictureSource& source, const PictureInfo& header, const LoadRequest& request,
                                  const DecodeLimits& limits, CImageObject& out)
{
    return ReadInto(std::make_unique<Reader>(), source, header, request, limits, out);
}
