#include "convert/input_picture.h"

#include "convert/extension.h"
#include "convert/output_name.h"
#include "convert/picture_load.h"
#include "image/image_object.h"

int InputTypeFromPath(const std::string& path)
{
    return TypeFromExtension(GetFileExtension(path));
}

ReadResult ReadInputImage(const std::string& path, CImageObject& image)
{
    const int type = InputTypeFromPath(path);
    if (type == kFileTypeNone)
        return ReadResult::kFailed;
    // The reader's own answer is not the last word: a picture without pixels is a failure
    // and a partly decoded one is kept, as in the dialog.
    return LoadPicture(path, type, image);
}
