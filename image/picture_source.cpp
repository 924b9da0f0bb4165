/*
 * Opens a picture file once, keeping its size at open time and its first bytes for sniffing, and
 * hands the same descriptor back at its start to every later reader through Rewound.
 */
#include "image/picture_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "image/regular_file.h"

CPictureSource::CPictureSource(std::string name) : path(std::move(name)), file(OpenRegularFile(path))
{
    if (!file) {
        // EINVAL stands in when errno was left at 0, so a failed open never reports 0.
        openError = errno != 0 ? errno : EINVAL;
        return;
    }
    struct stat status {};
    if (::fstat(::fileno(file.get()), &status) == 0)
        size = static_cast<std::int64_t>(status.st_size);
    // This read moves the position, so header and pixel readers must get the file through Rewound.
    headCount = std::fread(head.data(), 1, head.size(), file.get());
}

std::FILE* CPictureSource::Rewound()
{
    if (!file)
        return nullptr;
    // std::rewind also clears the stream's error and end-of-file marks.
    std::rewind(file.get());
    return file.get();
}
