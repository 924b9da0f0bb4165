/*
 * Implements CGifImage's read by file name: it begins a read, then returns 0.
 */
#include "image/gif_image.h"

int CGifImage::ReadImage(const std::string& name)
{
    BeginRead(name);
    return 0;
}
