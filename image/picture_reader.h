#pragma once

#include <memory>
#include <utility>

#include "image/image_impl.h"
#include "image/image_object.h"
#include "image/picture_info.h"

class CPictureSource;
class CRowSink;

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

protected:
    // Every read starts from an empty picture.
    void BeginRead() { Empty(); }

    int loadMinWidth = 0;
    int loadMinHeight = 0;
    CRowSink* rowSink = nullptr;
};

// A decoder's last step: `picture` (a reader set up for its format) reads `source` with what
// `request` asks, and becomes `out`'s picture. How the read went.
template <typename Reader>
[[nodiscard]] ReadResult ReadInto(std::unique_ptr<Reader> picture, CPictureSource& source, const LoadRequest& request,
                                  CImageObject& out)
{
    picture->SetLoadSize(request.minWidth, request.minHeight);
    picture->SetRowSink(request.rowSink);
    const ReadResult result = picture->ResultOfRead(picture->Read(source));
    out.Adopt(std::move(picture), result);
    return result;
}

template <typename Reader>
[[nodiscard]] ReadResult ReadInto(CPictureSource& source, const LoadRequest& request, CImageObject& out)
{
    return ReadInto(std::make_unique<Reader>(), source, request, out);
}
