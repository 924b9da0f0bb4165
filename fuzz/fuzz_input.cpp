#include "fuzz/fuzz_input.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include "image/image_impl.h"

FuzzInputFile::FuzzInputFile() : descriptor(memfd_create("fuzz-input", 0))
{
    if (descriptor < 0)
        std::abort();
    name = "/proc/self/fd/" + std::to_string(descriptor);
}

FuzzInputFile::~FuzzInputFile()
{
    close(descriptor);
}

const std::string& FuzzInputFile::Write(const std::uint8_t* data, std::size_t size)
{
    if (ftruncate(descriptor, 0) != 0)
        std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = pwrite(descriptor, data + done, size - done, static_cast<off_t>(done));
        if (written <= 0)
            std::abort();
        done += static_cast<std::size_t>(written);
    }
    return name;
}

void CheckPicture(const CImageImpl& image)
{
    // A store may stand for a picture without pixels (a width of 0 from a file).
    if (!image.HasStore() || image.GetWidth() <= 0 || image.GetHeight() <= 0)
        return;
    const std::int64_t height = image.GetHeight();
    const std::int64_t lineBytes = image.GetLineBytes();
    if (lineBytes <= 0 || image.GetBits() == nullptr)
        std::abort();
    const std::uint8_t* first = image.GetInfo().data();
    const std::int64_t rowsEnd = (image.GetBits() - first) + lineBytes * height;
    if (image.GetBits() < first || rowsEnd > static_cast<std::int64_t>(image.GetInfo().size()))
        std::abort();
    // Reads the ends of the rows through the picture's own accessors.
    volatile int sink = 0;
    for (const int y : {0, image.GetHeight() - 1}) {
        for (const int x : {0, image.GetWidth() - 1}) {
            std::uint8_t red = 0, green = 0, blue = 0;
            sink = sink + image.GetIndex(x, y) + image.GetRGB(x, y, red, green, blue) + red + green + blue;
        }
    }
}
