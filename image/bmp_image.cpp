#include "image/bmp_image.h"

#include <utility>
#include <vector>

#include "image/dib_file.h"
#include "image/palette.h"

int CBmpImage::ReadImage(const std::string& name)
{
    BeginRead(name);
    bool complete = false;
    std::vector<std::uint8_t> store = ReadDibFile(fileName, complete);
    if (store.empty())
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
