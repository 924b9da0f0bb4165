#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "convert/palm_database.h"

// Parses the bytes as a database, then expands every record as an image record and reads
// its corner pixels.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PalmDatabase database;
    if (ReadPalmDatabase(data, size, database) != 1)
        return 0;
    for (const PalmRecord& record : database.records) {
        ImageRecord image;
        if (DecodeImageRecord(record.data.data(), record.data.size(), image) != 1)
            continue;
        if (image.pixels.size() != static_cast<std::size_t>(image.rowBytes) * image.height)
            std::abort();
        if (image.width > 0 && image.height > 0) {
            volatile int sink = ImageRecordValue(image, 0, 0);
            sink = sink + ImageRecordValue(image, image.width - 1, image.height - 1);
        }
    }
    return 0;
}
