// The page's build has no file readers: the browser decodes every picture and hands the
// engine its pixels. The image handle still names the reader classes (it makes one per file
// type, and the engine's pictures are of the bitmap kind), so they are given here without
// a format behind them, and without libjpeg, libpng or zlib in the module.

#include "image/bmp_image.h"
#include "image/gif_image.h"
#include "image/jpeg_image.h"
#include "image/png_image.h"

// Each answers 0, a reader's failure: the page never reads a file through the engine.
int CBmpImage::ReadImage(const std::string&)
{
    return 0;
}

int CGifImage::ReadImage(const std::string&)
{
    return 0;
}

int CJpegImage::ReadImage(const std::string&)
{
    return 0;
}

int CPngImage::ReadImage(const std::string&)
{
    return 0;
}
