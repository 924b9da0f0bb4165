#include "convert/input_picture.h"

#include <cstdint>

#include "convert/output_name.h"
#include "image/extension.h"
#include "image/image_object.h"

namespace {

std::string LowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

int InputTypeFromPath(const std::string& path)
{
    const std::string extension = LowerAscii(GetFileExtension(path));
    if (extension == "jpg" || extension == "jpeg")
        return kFileTypeJpeg;
    if (extension == "gif")
        return kFileTypeGif;
    if (extension == "png")
        return kFileTypePng;
    if (extension == "bmp")
        return kFileTypeBmp;
    if (extension == "webp")
        return kFileTypeWebp;
    if (extension == "heic" || extension == "heif" || extension == "avif")
        return kFileTypeHeif;
    return kFileTypeNone;
}

int LoadInputImage(const std::string& path, CImageObject& image)
{
    const int type = InputTypeFromPath(path);
    if (type == kFileTypeNone)
        return 0;
    // The reader's own answer is not the last word: a picture without pixels is a failure
    // and a partly decoded one is kept, as in the dialog.
    (void)image.Load(path, type);
    return image.GetWidth() > 0 && image.GetHeight() > 0 ? 1 : 0;
}

int PassesSizeGuard(const CImageObject& image)
{
    // In 64 bits: a 32-bit product of a huge picture could wrap below the limit.
    return std::int64_t{image.GetWidth()} * image.GetHeight() < kMaxConvertPixels ? 1 : 0;
}
