/*
 * Maps a path to its reader type through its file-name extension.
 */
#include "convert/input_picture.h"

#include "convert/extension.h"
#include "convert/output_name.h"

int InputTypeFromPath(const std::string& path)
{
    return TypeFromExtension(GetFileExtension(path));
}
