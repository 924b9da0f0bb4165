/*
 * Begins a read of the named file through BeginRead, then returns 0.
 */
#include "image/png_image.h"

int CPngImage::ReadImage(const std::string& name)
{
    BeginRead(name);
    return 0;
}
