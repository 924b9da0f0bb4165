#include "image/file_signature.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixtures/picture_writers.h"

// Which format a file's first bytes name among several, and what a database's title may
// spell, is the load's to weigh (tests/convert/picture_load_test.cpp). Here: how strongly
// each sniffer claims bytes, and that none claims another format's bytes.

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a literal, zero bytes inside it included.
template <std::size_t N>
Bytes Text(const char (&text)[N])
{
    return Bytes(text, text + N - 1);
}

// The start of an ISO base media file: an ftyp box with a major brand and compatible
// brands, then the next box's header, which no brand check may read as a brand.
Bytes Ftyp(const std::string& major, const std::vector<std::string>& compatible)
{
    const auto size = static_cast<std::uint8_t>(16 + 4 * compatible.size());
    Bytes out = {0, 0, 0, size};
    const std::string rest = "ftyp" + major + std::string(4, '\0');
    out.insert(out.end(), rest.begin(), rest.end());
    for (const std::string& brand : compatible)
        out.insert(out.end(), brand.begin(), brand.end());
    const std::string meta = "mif1";
    out.insert(out.end(), {0, 0, 0, 8});
    out.insert(out.end(), meta.begin(), meta.end());
    return out;
}

struct Sniffer {
    const char* name;
    SniffFunction sniff;
};

const Sniffer kSniffers[] = {
    {"BMP", &SniffBmp}, {"JPEG", &SniffJpeg}, {"GIF", &SniffGif},
    {"PNG", &SniffPng}, {"WebP", &SniffWebp}, {"HEIF", &SniffHeif},
};

}  // namespace

TEST(FileSignature, EachSnifferClaimsItsOwnBytesAsStronglyAsTheyHold)
{
    const Bytes bmp = MakeBmp24(2, 2, [](int, int) { return Rgb{}; });
    Bytes bmpNoPlane = bmp;
    bmpNoPlane[26] = 0;  // the plane count of the 40-byte header
    Bytes bmpOddDepth = bmp;
    bmpOddDepth[28] = 7;
    Bytes bmpOddHeader = bmp;
    bmpOddHeader[14] = 41;
    // A 12-byte core header: 16-bit sides, then one plane and 24 bits.
    Bytes core = bmp;
    const Bytes coreHeader = {12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 24, 0};
    std::copy(coreHeader.begin(), coreHeader.end(), core.begin() + 14);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* sniffer;  // the one that claims it; null for none
        SniffMatch match;
    };
    const std::vector<Case> cases = {
        {"BMP", bmp, "BMP", SniffMatch::kHeader},
        {"core BMP", core, "BMP", SniffMatch::kHeader},
        {"BMP without a plane", bmpNoPlane, "BMP", SniffMatch::kBareSignature},
        {"BMP of 7 bits a pixel", bmpOddDepth, "BMP", SniffMatch::kBareSignature},
        {"BMP cut after its header size", Bytes(bmp.begin(), bmp.begin() + 18), "BMP", SniffMatch::kBareSignature},
        {"BM with an info header no writer makes", bmpOddHeader, nullptr, SniffMatch::kNone},
        {"text that starts with BM", Text("BMX is a bicycle sport, not a picture"), nullptr, SniffMatch::kNone},
        {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}, "JPEG", SniffMatch::kMagic},
        {"JPEG start of image alone", {0xFF, 0xD8}, nullptr, SniffMatch::kNone},
        {"GIF87a", Text("GIF87a\x01\0\x01\0"), "GIF", SniffMatch::kMagic},
        {"GIF89a", Text("GIF89a\x01\0\x01\0"), "GIF", SniffMatch::kMagic},
        {"GIF of no known version", Text("GIF88a"), nullptr, SniffMatch::kNone},
        {"PNG with its IHDR chunk", Text("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"), "PNG", SniffMatch::kHeader},
        {"PNG signature alone", Text("\x89PNG\r\n\x1A\n"), "PNG", SniffMatch::kMagic},
        {"PNG with another first chunk", Text("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDX"), "PNG", SniffMatch::kMagic},
        {"PNG with its line ends changed", Text("\x89PNG\n\n\x1A\n"), nullptr, SniffMatch::kNone},
        {"WebP", Text("RIFF\x24\0\0\0WEBPVP8L"), "WebP", SniffMatch::kMagic},
        {"a RIFF file of sound", Text("RIFF\x24\0\0\0WAVEfmt "), nullptr, SniffMatch::kNone},
        {"HEIC", Ftyp("heic", {"mif1", "heic"}), "HEIF", SniffMatch::kMagic},
        {"AVIF", Ftyp("avif", {"mif1", "miaf"}), "HEIF", SniffMatch::kMagic},
        {"HEIF named by a compatible brand", Ftyp("miaf", {"isom", "mif1"}), "HEIF", SniffMatch::kMagic},
        {"a video file", Ftyp("isom", {"isom", "mp41"}), nullptr, SniffMatch::kNone},
        // The next box holds "mif1" where a brand would be: the ftyp box's size ends the list.
        {"a video file followed by a box", Ftyp("isom", {"mp41"}), nullptr, SniffMatch::kNone},
        {"empty", {}, nullptr, SniffMatch::kNone},
    };
    for (const Case& c : cases) {
        for (const Sniffer& sniffer : kSniffers) {
            SCOPED_TRACE(std::string(c.name) + " to the " + sniffer.name + " sniffer");
            const bool claims = c.sniffer != nullptr && std::string(c.sniffer) == sniffer.name;
            const SniffMatch expected = claims ? c.match : SniffMatch::kNone;
            EXPECT_EQ(sniffer.sniff(c.bytes, static_cast<std::int64_t>(c.bytes.size())), expected);
            // The file's size is no help to any of them.
            EXPECT_EQ(sniffer.sniff(c.bytes, -1), expected);
        }
    }
}
