#include "image/exif_orientation.h"

#include <cstring>

namespace {

constexpr std::uint16_t kTiffMagic = 42;
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::size_t kTiffHeaderBytes = 8;
constexpr std::size_t kEntryBytes = 12;
constexpr int kNoRotation = 1;
// "Exif" and two zero bytes: what a JPEG APP1 segment holding Exif starts with.
constexpr std::uint8_t kApp1Signature[] = {'E', 'x', 'i', 'f', 0, 0};

// A TIFF block in the byte order its header names. Reads are only made at offsets the
// caller has checked against the size.
struct TiffView {
    const std::uint8_t* data;
    std::size_t size;
    bool bigEndian;

    [[nodiscard]] std::uint16_t Get16(std::size_t at) const
    {
        return bigEndian ? static_cast<std::uint16_t>((data[at] << 8) | data[at + 1])
                         : static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
    }
    [[nodiscard]] std::uint32_t Get32(std::size_t at) const
    {
        const std::uint32_t high = Get16(bigEndian ? at : at + 2);
        const std::uint32_t low = Get16(bigEndian ? at + 2 : at);
        return (high << 16) | low;
    }
    [[nodiscard]] bool Holds(std::size_t at, std::size_t count) const
    {
        return at <= size && count <= size - at;
    }
};

// The value of one IFD entry that should be the Orientation: a single SHORT, which sits
// in the first two bytes of the entry's value field.
int OrientationOfEntry(const TiffView& tiff, std::size_t entry)
{
    if (tiff.Get16(entry + 2) != kTypeShort || tiff.Get32(entry + 4) != 1)
        return kNoRotation;
    const int value = tiff.Get16(entry + 8);
    return value >= 1 && value <= 8 ? value : kNoRotation;
}

}  // namespace

int ExifOrientation(const std::uint8_t* tiff, std::size_t size)
{
    if (tiff == nullptr || size < kTiffHeaderBytes)
        return kNoRotation;
    TiffView view{tiff, size, false};
    if (tiff[0] == 'M' && tiff[1] == 'M')
        view.bigEndian = true;
    else if (tiff[0] != 'I' || tiff[1] != 'I')
        return kNoRotation;
    if (view.Get16(2) != kTiffMagic)
        return kNoRotation;
    const std::size_t directory = view.Get32(4);
    if (!view.Holds(directory, 2))
        return kNoRotation;
    const std::size_t entries = view.Get16(directory);
    // Only the entries that lie wholly inside the block are looked at.
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + i * kEntryBytes;
        if (!view.Holds(entry, kEntryBytes))
            break;
        if (view.Get16(entry) == kOrientationTag)
            return OrientationOfEntry(view, entry);
    }
    return kNoRotation;
}

int ExifOrientationFromApp1(const std::uint8_t* payload, std::size_t size)
{
    constexpr std::size_t kSignatureBytes = sizeof kApp1Signature;
    if (payload == nullptr || size < kSignatureBytes
        || std::memcmp(payload, kApp1Signature, kSignatureBytes) != 0)
        return kNoRotation;
    return ExifOrientation(payload + kSignatureBytes, size - kSignatureBytes);
}
