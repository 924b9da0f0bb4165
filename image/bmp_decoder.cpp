#include "image/bmp_decoder.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "image/dib.h"
#include "image/dib_file.h"
#include "image/file_reader.h"
#include "image/image_object.h"
#include "image/palette.h"
#include "image/picture_info.h"
#include "image/picture_reader.h"
#include "image/picture_source.h"
#include "image/row_sink.h"

namespace {

// Makes the picture the one row a bitmap file's rows pass through on their way to a sink.
// The sides and depth a store of ReadDibFile's kind gives, `height` rows high.
PictureInfo StoreHeader(const std::vector<std::uint8_t>& store, int height)
{
    PictureInfo header;
    if (store.size() < static_cast<std::size_t>(kDibHeaderBytes))
        return header;
    const BitmapInfoHeader info = ReadInfoHeader(store.data());
    header.width = info.biWidth;
    header.height = height;
    header.depth = info.biBitCount;
    return header;
}

class CStreamedBmp final : public CDibRowTarget {
public:
    CStreamedBmp(CBmpImage& picture, CRowSink& sink, const PictureInfo& checked)
        : picture(picture), sink(sink), checked(checked)
    {
    }
    std::uint8_t* Begin(std::vector<std::uint8_t> rowStore, int height, bool topDown) override
    {
        // The file read again must still be the picture whose header was checked.
        if (!HeadersAgree(checked, StoreHeader(rowStore, height)) || !picture.AdoptRowStore(std::move(rowStore)))
            return nullptr;
        sink.Begin(picture, height, topDown ? RowOrder::kTopDown : RowOrder::kBottomUp);
        return picture.GetBits();
    }
    void RowDone() override { sink.PutRow(picture); }

private:
    CBmpImage& picture;
    CRowSink& sink;
    const PictureInfo& checked;
};

}  // namespace

int CBmpImage::AdoptRowStore(std::vector<std::uint8_t> store)
{
    std::unique_ptr<CPalette> palette = PaletteFromDib(store);
    if (AdoptStore(std::move(store)) == 0)
        return 0;
    if (palette)
        AttachPalette(std::move(palette));
    return 1;
}

int CBmpImage::Read(CPictureSource& source)
{
    BeginRead();
    CFileReader file(source);
    if (rowSink != nullptr) {
        CStreamedBmp target(*this, *rowSink, checked);
        const int read = ReadDibFileRows(file, limits, target);
        if (read == 0)
            NotePixelsMissing();
        return read >= 0 ? 1 : 0;
    }
    bool complete = false;
    std::vector<std::uint8_t> store = ReadDibFile(file, limits, complete);
    if (store.empty())
        return 0;
    if (!CheckedHeaderAgrees(StoreHeader(store, ReadInfoHeader(store.data()).biHeight)))
        return 0;
    std::unique_ptr<CPalette> palette = PaletteFromDib(store);
    if (AdoptStore(std::move(store)) == 0)
        return 0;
    // Attaching the palette also turns the colour table into palette indices and makes the
    // picture a palette picture; without one the colour type stays 0.
    if (palette)
        AttachPalette(std::move(palette));
    if (!complete)
        NotePixelsMissing();
    return 1;
}

int ReadBmpHeader(CPictureSource& source, const DecodeLimits& limits, PictureInfo& header)
{
    CFileReader file(source);
    if (file.IsOpen() == 0)
        return 0;
    const DibFileHeader dib = ReadDibHeader(file, limits);
    if (dib.store.size() < static_cast<std::size_t>(kDibHeaderBytes))
        return 0;
    // The store's header already holds the positive height of a top-down file.
    const BitmapInfoHeader info = ReadInfoHeader(dib.store.data());
    header.width = info.biWidth;
    header.height = info.biHeight;
    header.depth = info.biBitCount;
    // The pixel data follow: no more of them count than the rows can use, so bytes
    // appended after them earn the picture nothing.
    const std::int64_t left = file.BytesLeft();
    header.dataBytes = left < 0 ? -1 : std::min<std::int64_t>(left, info.biSizeImage);
    return 1;
}

ReadResult DecodeBmp(CPictureSource& source, const PictureInfo& header, const LoadRequest& request, const DecodeLimits& limits,
                        CImageObject& out)
{
    return ReadInto<CBmpImage>(source, header, request, limits, out);
}
