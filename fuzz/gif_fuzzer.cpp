/*
 * Reads each fuzz input with CGifImage, then checks the picture whatever ReadImage returned.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "image/gif_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzInputFile input;
    CGifImage image;
    (void)image.ReadImage(input.Write(data, size));
    CheckPicture(image);
    return 0;
}
