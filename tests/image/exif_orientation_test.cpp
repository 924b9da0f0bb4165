#include "image/exif_orientation.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixtures/image_writers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

int Orientation(const Bytes& tiff)
{
    return ExifOrientation(tiff.data(), tiff.size());
}

}  // namespace

TEST(ExifOrientation, ReadsEveryValueInBothByteOrders)
{
    for (const bool bigEndian : {false, true}) {
        for (int value = 1; value <= 8; ++value) {
            SCOPED_TRACE(testing::Message() << "big-endian " << bigEndian << ", value " << value);
            EXPECT_EQ(Orientation(ExifWithOrientation(value, bigEndian)), value);
            const Bytes app1 = ExifApp1WithOrientation(value, bigEndian);
            EXPECT_EQ(ExifOrientationFromApp1(app1.data(), app1.size()), value);
        }
    }
}

TEST(ExifOrientation, DamagedOrForeignBlocksMeanUpright)
{
    const Bytes good = ExifWithOrientation(6, true);
    // Offsets in the big-endian block: directory offset at 4, entry count at 8, the entry
    // at 10 (tag 10, type 12, count 14, value 18).
    const auto with = [&good](std::size_t at, std::uint8_t value) {
        Bytes out = good;
        out[at] = value;
        return out;
    };
    struct Case {
        const char* name;
        Bytes tiff;
    };
    const std::vector<Case> cases = {
        {"no byte-order mark", with(0, 'X')},
        {"mixed byte-order mark", with(1, 'I')},
        {"wrong magic number", with(3, 43)},
        {"directory beyond the block", with(7, 200)},
        {"directory offset near 4 GiB", with(4, 0xFF)},
        {"no entries", with(9, 0)},
        {"another tag", with(11, 0x13)},
        {"type LONG", with(13, 4)},
        {"two values", with(17, 2)},
        {"value 0", with(19, 0)},
        {"value 9", with(19, 9)},
        {"empty", Bytes{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Orientation(c.tiff), 1);
    }
    // Every block cut short before the end of the entry reads as upright, and no read
    // goes past the cut (checked under the sanitizers).
    for (std::size_t size = 0; size < 22; ++size) {
        SCOPED_TRACE(size);
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(Orientation(cut), 1);
    }
    // The entry count in the big-endian block is 1; a count of 0xFFFF only looks as far as
    // the block goes and still finds the entry.
    Bytes manyEntries = good;
    manyEntries[8] = 0xFF;
    manyEntries[9] = 0xFF;
    EXPECT_EQ(Orientation(manyEntries), 6);
}

TEST(ExifOrientation, App1NeedsTheExifSignature)
{
    Bytes xmp = ExifApp1WithOrientation(3);
    xmp[0] = 'h';
    EXPECT_EQ(ExifOrientationFromApp1(xmp.data(), xmp.size()), 1);
    const Bytes bare = ExifWithOrientation(3);
    EXPECT_EQ(ExifOrientationFromApp1(bare.data(), bare.size()), 1);
    EXPECT_EQ(ExifOrientationFromApp1(nullptr, 0), 1);
}
