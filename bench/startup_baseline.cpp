// The yardstick for the command-line tool's start-up: a program that does nothing but
// loads the same image libraries. Taking one symbol of each keeps the linker from
// dropping a library that nothing calls.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

int main()
{
    const void* volatile symbols[] = {reinterpret_cast<const void*>(&jpeg_std_error),
                                      reinterpret_cast<const void*>(&png_access_version_number),
                                      reinterpret_cast<const void*>(&zlibVersion)};
    return symbols[0] != nullptr ? 0 : 1;
}
