#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "image/jpeg_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzInputFile input;
    CJpegImage image;
    const int read = image.ReadImage(input.Write(data, size));
    // A picture read to the end has its store.
    if (read == 1 && !image.HasStore())
        std::abort();
    CheckPicture(image);
    return 0;
}
