#include "image/bmp_image.h"

int CBmpImage::ReadImage(const std::string& name)
{
    BeginRead(name);
    return 0;
}
