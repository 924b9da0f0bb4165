#include "fuzz/fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "support/reader_checks.h"

namespace {

// The name under which the readers open the bytes of the current input.
const std::string& WriteInputFile(const std::uint8_t* data, std::size_t size)
{
    static const int descriptor = memfd_create("fuzz-input", 0);
    static const std::string name = "/proc/self/fd/" + std::to_string(descriptor);
    if (descriptor < 0 || ftruncate(descriptor, 0) != 0)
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

// The fuzz targets keep to small pictures: a few bytes that claim a huge frame are legal
// and only cost time, which would spend the fuzzer's budget on zeroing memory.
constexpr DecodeLimits kFuzzLimits{std::int64_t{1} << 22, std::int64_t{1} << 24};

bool IsPictureReader(const char* target)
{
    for (const char* reader : {"bmp", "gif", "jpeg", "png", "webp", "heif", "database_image"}) {
        if (std::strcmp(target, reader) == 0)
            return true;
    }
    return false;
}

}  // namespace

int RunFuzzInput(const char* target, const std::uint8_t* data, std::size_t size)
{
    const std::string path = IsPictureReader(target) ? WriteInputFile(data, size) : std::string();
    const std::string broken = CheckInput(target, path, data, size, nullptr, kFuzzLimits);
    if (!broken.empty()) {
        std::fprintf(stderr, "fuzz_%s: %s\n", target, broken.c_str());
        std::abort();
    }
    return 0;
}
