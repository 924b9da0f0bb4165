#include "image/jpeg_image.h"

int CJpegImage::ReadImage(const std::string& name)
{
    BeginRead(name);
    return 0;
}
