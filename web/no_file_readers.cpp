// The page decodes no file itself: the browser decodes every picture and hands the engine
// its pixels, so the module carries no libjpeg, libpng, libwebp, libheif or zlib, nor the
// bitmap and GIF readers. The format table still names each format's decoder (its sniffer,
// which the page uses, is in the core); here each header reader and decoder of a picture
// format refuses, as for a file it cannot read. The page never loads a file through them.

#include "convert/picture_format.h"
#include "image/image_object.h"

namespace {

ReadResult Undecoded(CImageObject& out)
{
    out.Adopt(nullptr, ReadResult::kFailed);
    return ReadResult::kFailed;
}

}  // namespace

bool HeifLibraryLoads()
{
    return false;
}

int ReadBmpHeader(CPictureSource&, PictureInfo&)
{
    return 0;
}

ReadResult DecodeBmp(CPictureSource&, const PictureInfo&, const LoadRequest&, CImageObject& out)
{
    return Undecoded(out);
}

int ReadGifHeader(CPictureSource&, PictureInfo&)
{
    return 0;
}

ReadResult DecodeGif(CPictureSource&, const PictureInfo&, const LoadRequest&, CImageObject& out)
{
    return Undecoded(out);
}

int ReadJpegHeader(CPictureSource&, PictureInfo&)
{
    return 0;
}

ReadResult DecodeJpeg(CPictureSource&, const PictureInfo&, const LoadRequest&, CImageObject& out)
{
    return Undecoded(out);
}

int ReadPngHeader(CPictureSource&, PictureInfo&)
{
    return 0;
}

ReadResult DecodePng(CPictureSource&, const PictureInfo&, const LoadRequest&, CImageObject& out)
{
    return Undecoded(out);
}

int ReadWebpHeader(CPictureSource&, PictureInfo&)
{
    return 0;
}

ReadResult DecodeWebp(CPictureSource&, const PictureInfo&, const LoadRequest&, CImageObject& out)
{
    return Undecoded(out);
}

int ReadHeifHeader(CPictureSource&, PictureInfo&)
{
    return 0;
}

ReadResult DecodeHeif(CPictureSource&, const PictureInfo&, const LoadRequest&, CImageObject& out)
{
    return Undecoded(out);
}
