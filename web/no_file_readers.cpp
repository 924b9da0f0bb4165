// The page's build has no file readers: the browser decodes every picture and hands the
// engine its pixels, so the module carries no libjpeg, libpng, libwebp or zlib. The
// extension table still names a factory per file type (image/extension.cpp leaves its own
// out under QM_NO_FILE_READERS); here each one gives a plain picture store that reads
// nothing. The engine's own pictures are made through the bitmap row, so they are such
// stores too. What the picture handle, the fit stage and the file load reach of the readers
// for a load from a file is answered as a failure: the page never loads a file through the
// engine.

#include <memory>
#include <string>

#include "convert/extension.h"
#include "image/image_impl.h"
#include "image/jpeg_image.h"
#include "image/picture_info.h"

namespace {

std::unique_ptr<CImageImpl> MakeStore(const std::string& name)
{
    return std::make_unique<CImageFile>(name);
}

}  // namespace

std::unique_ptr<CImageImpl> MakeBmpReader(const std::string& name)
{
    return MakeStore(name);
}

std::unique_ptr<CImageImpl> MakeJpegReader(const std::string& name)
{
    return MakeStore(name);
}

std::unique_ptr<CImageImpl> MakeGifReader(const std::string& name)
{
    return MakeStore(name);
}

std::unique_ptr<CImageImpl> MakePngReader(const std::string& name)
{
    return MakeStore(name);
}

std::unique_ptr<CImageImpl> MakeWebpReader(const std::string& name)
{
    return MakeStore(name);
}

std::unique_ptr<CImageImpl> MakeHeifReader(const std::string& name)
{
    return MakeStore(name);
}

// The picture handle asks whether its reader is the JPEG one; no factory here makes one.
int CJpegImage::ReadImage(const std::string&)
{
    return 0;
}

void CJpegImage::SetMinimumSize(int width, int height)
{
    minWidth = width;
    minHeight = height;
}

int ReadPictureInfo(const std::string&, int, PictureInfo&)
{
    return 0;
}

// The database reader registers its header reader with the header readers, which the page
// leaves out with the rest.
PictureInfoReader RegisterDatabaseInfoReader(PictureInfoReader)
{
    return nullptr;
}

// The page never reads a file through the engine, so no reader is missing.
bool HeifLibraryLoads()
{
    return true;
}
