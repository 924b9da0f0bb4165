#include "image/png_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "image/image_limits.h"
#include "support/fixtures/image_writers.h"
#include "support/read_file.h"
#include "support/test_env.h"

namespace {

// Paper white: what every transparent pixel is composited over.
constexpr Rgb kBackground{255, 255, 255};

int ReadBytes(CPngImage& image, const TempDir& dir, const std::vector<std::uint8_t>& bytes)
{
    const std::string path = dir.Path("picture.png");
    WriteBytes(path, bytes);
    return ReadFile(image, path);
}

void ExpectEmpty(const CPngImage& image)
{
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 0);
    EXPECT_EQ(image.HasStore(), 0);
    EXPECT_EQ(image.GetPalette(), nullptr);
}

PngImage Header(int width, int height, int colorType, int bitDepth, bool interlaced = false)
{
    PngImage file;
    file.width = width;
    file.height = height;
    file.colorType = colorType;
    file.bitDepth = bitDepth;
    file.interlaced = interlaced;
    return file;
}

// Picture row y holds file row height - 1 - y.
const std::uint8_t* FileRow(const CPngImage& image, int top)
{
    return image.GetBits() + static_cast<std::size_t>(image.GetHeight() - 1 - top) * image.GetLineBytes();
}

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The same file with other sizes in its header, and the header's checksum to match.
std::vector<std::uint8_t> WithHeaderSize(std::vector<std::uint8_t> png, std::uint32_t width, std::uint32_t height)
{
    Put32(png, 16, width);
    Put32(png, 20, height);
    Put32(png, 29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)));
    return png;
}

// A zlib stream of `rows` followed by `extraZeros` zero bytes, which no row needs.
std::vector<std::uint8_t> DeflateWithExtra(const std::vector<std::uint8_t>& rows, std::size_t extraZeros)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buffer(1 << 16);
    const std::vector<std::uint8_t> zeros(1 << 20, 0);
    const auto feed = [&](const std::uint8_t* data, std::size_t count, int flush) {
        stream.next_in = const_cast<Bytef*>(data);
        stream.avail_in = static_cast<uInt>(count);
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            (void)deflate(&stream, flush);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    feed(rows.data(), rows.size(), Z_NO_FLUSH);
    for (std::size_t left = extraZeros; left > 0;) {
        const std::size_t take = std::min(left, zeros.size());
        feed(zeros.data(), take, Z_NO_FLUSH);
        left -= take;
    }
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

void AppendChunk(std::vector<std::uint8_t>& png, const char* type, const std::uint8_t* data, std::size_t count,
                 bool damagedCrc = false)
{
    const std::size_t at = png.size();
    png.resize(at + 8 + count + 4);
    Put32(png, at, static_cast<std::uint32_t>(count));
    std::copy(type, type + 4, png.begin() + static_cast<std::ptrdiff_t>(at + 4));
    std::copy(data, data + count, png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, png.data() + at + 4, static_cast<uInt>(count + 4)));
    Put32(png, at + 8 + count, damagedCrc ? ~crc : crc);
}

// Samples that touch every value a small depth has and spread over a 16-bit range;
// alpha (the last channel of types 4 and 6) cycles through transparent, opaque and a third.
std::vector<std::uint16_t> Samples(int width, int height, int colorType, int bitDepth)
{
    const int channels = PngChannels(colorType);
    const bool alpha = colorType == 4 || colorType == 6;
    const std::uint32_t top = (1u << bitDepth) - 1;
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                if (alpha && c == channels - 1) {
                    const std::uint32_t levels[3] = {0, top, top / 3};
                    samples.push_back(static_cast<std::uint16_t>(levels[(x + 2 * y) % 3]));
                } else {
                    const std::uint32_t spread = static_cast<std::uint32_t>(x * 4099 + y * 9973 + c * 30011);
                    samples.push_back(static_cast<std::uint16_t>(bitDepth == 16 ? spread & 0xFFFF : spread % (top + 1)));
                }
            }
        }
    }
    return samples;
}

std::vector<Rgb> DistinctPalette(int count)
{
    std::vector<Rgb> palette;
    for (int i = 0; i < count; ++i)
        palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7)});
    return palette;
}

// An 8-bit sample composited over an 8-bit background, both given at the file's depth.
int Composite(std::uint32_t sample, std::uint32_t alpha, std::uint32_t top, int background)
{
    const double level = (sample * 255.0 / top) * alpha / top + background * (1.0 - double(alpha) / top);
    return static_cast<int>(level + 0.5);
}

TEST(PngImage, EveryColourTypeAndDepthGivesTheTablesPicture)
{
    struct Case {
        int colorType;
        int bitDepth;
        int depth;  // of the picture
    };
    const std::vector<Case> cases = {
        {0, 1, 1}, {0, 2, 2}, {0, 4, 4}, {0, 8, 8}, {0, 16, 8},
        {2, 8, 24}, {2, 16, 24},
        {3, 1, 1}, {3, 2, 2}, {3, 4, 4}, {3, 8, 8},
        {4, 8, 8}, {4, 16, 8},
        {6, 8, 24}, {6, 16, 24},
    };
    // An odd width leaves part of the last byte of packed rows, and the interlaced
    // passes' partial blocks, at the right edge.
    const int width = 11, height = 9;
    TempDir dir;
    for (const Case& c : cases) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE("colour type " + std::to_string(c.colorType) + ", " + std::to_string(c.bitDepth)
                         + " bits" + (interlaced ? ", interlaced" : ""));
            PngImage file = Header(width, height, c.colorType, c.bitDepth, interlaced);
            file.samples = Samples(width, height, c.colorType, c.bitDepth);
            if (c.colorType == 3)
                file.palette = DistinctPalette(1 << c.bitDepth);
            CPngImage image;
            ASSERT_EQ(ReadBytes(image, dir, EncodePng(file)), 1);
            ASSERT_EQ(image.GetWidth(), width);
            ASSERT_EQ(image.GetHeight(), height);
            ASSERT_EQ(image.GetDepth(), c.depth);
            EXPECT_EQ(image.GetColorType(), c.colorType);
            if (c.colorType == 3) {
                ASSERT_NE(image.GetPalette(), nullptr);
                ASSERT_EQ(image.GetPalette()->GetEntryCount(), 1 << c.bitDepth);
                for (int i = 0; i < (1 << c.bitDepth); ++i) {
                    const Rgb& entry = file.palette[i];
                    EXPECT_EQ(image.GetPalette()->GetEntries()[i], (PaletteEntry{entry.red, entry.green, entry.blue}));
                }
            } else {
                EXPECT_EQ(image.GetPalette(), nullptr);
            }

            const int channels = PngChannels(c.colorType);
            const std::uint32_t top = (1u << c.bitDepth) - 1;
            const int shift = c.bitDepth == 16 ? 8 : 0;
            const int rowBytes = (c.depth * width + 7) / 8;
            for (int row = 0; row < height; ++row) {
                const std::uint8_t* bytes = FileRow(image, row);
                for (int b = rowBytes; b < image.GetLineBytes(); ++b)
                    EXPECT_EQ(bytes[b], 0) << "padding after row " << row;
                for (int x = 0; x < width; ++x) {
                    const std::uint16_t* s = file.samples.data() + (static_cast<std::size_t>(row) * width + x) * channels;
                    const int y = height - 1 - row;
                    SCOPED_TRACE("pixel " + std::to_string(x) + " of row " + std::to_string(row));
                    if (c.colorType == 0 || c.colorType == 3) {
                        EXPECT_EQ(image.GetIndex(x, y), s[0] >> shift);
                    } else if (c.colorType == 4) {
                        EXPECT_NEAR(image.GetIndex(x, y), Composite(s[0], s[1], top, kBackground.red), 1);
                    } else {
                        // Direct colour is stored blue, green, red.
                        const std::uint8_t* pixel = bytes + 3 * x;
                        const int background[3] = {kBackground.red, kBackground.green, kBackground.blue};
                        for (int k = 0; k < 3; ++k) {
                            const int expected = c.colorType == 2 ? s[k] >> shift : Composite(s[k], s[3], top, background[k]);
                            EXPECT_NEAR(pixel[2 - k], expected, c.colorType == 2 ? 0 : 1) << "channel " << k;
                        }
                    }
                }
            }
        }
    }
}

TEST(PngImage, TransparentColourTakesTheBackground)
{
    struct Case {
        const char* name;
        int colorType;
        int bitDepth;
        std::vector<std::uint16_t> transparent;
        Rgb expected;  // what the transparent pixel reads through GetRGB or GetIndex
    };
    const std::vector<Case> cases = {
        {"gray 8 bits", 0, 8, {200}, {255, 255, 255}},
        {"gray 16 bits", 0, 16, {51400}, {255, 255, 255}},
        // White is the brightest of a small depth's levels, and its neighbours keep theirs.
        {"gray 2 bits", 0, 2, {1}, {3, 3, 3}},
        {"gray 4 bits", 0, 4, {6}, {15, 15, 15}},
        {"colour 8 bits", 2, 8, {200, 100, 50}, kBackground},
        {"colour 16 bits", 2, 16, {51400, 25700, 12850}, kBackground},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pixel 0 has the transparent value, pixel 1 another one.
        PngImage file = Header(2, 1, c.colorType, c.bitDepth);
        file.samples = c.transparent;
        for (const std::uint16_t value : c.transparent)
            file.samples.push_back(static_cast<std::uint16_t>(value / 2));
        file.transparent = c.transparent;
        CPngImage image;
        ASSERT_EQ(ReadBytes(image, dir, EncodePng(file)), 1);
        EXPECT_EQ(image.GetColorType(), c.colorType);
        const int shift = c.bitDepth == 16 ? 8 : 0;
        if (c.colorType == 0) {
            EXPECT_EQ(image.GetIndex(0, 0), c.expected.red);
            EXPECT_EQ(image.GetIndex(1, 0), (c.transparent[0] / 2) >> shift);
        } else {
            const std::uint8_t* bits = image.GetBits();
            EXPECT_EQ((std::vector<int>{bits[0], bits[1], bits[2]}),
                      (std::vector<int>{c.expected.blue, c.expected.green, c.expected.red}));
            EXPECT_EQ((std::vector<int>{bits[3], bits[4], bits[5]}),
                      (std::vector<int>{(c.transparent[2] / 2) >> shift, (c.transparent[1] / 2) >> shift,
                                        (c.transparent[0] / 2) >> shift}));
        }
    }
}

TEST(PngImage, PaletteFileKeepsItsIndicesWithTransparentEntriesOverWhite)
{
    // Entry 1 is fully transparent and entry 2 half: they are composited over white, the
    // opaque entries and every index stay as the file has them.
    PngImage file = Header(4, 1, 3, 2);
    file.samples = {0, 1, 2, 3};
    file.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
    file.paletteAlpha = {255, 0, 128};
    TempDir dir;
    CPngImage image;
    ASSERT_EQ(ReadBytes(image, dir, EncodePng(file)), 1);
    ASSERT_NE(image.GetPalette(), nullptr);
    const std::vector<PaletteEntry> expected = {{10, 20, 30}, {255, 255, 255}, {162, 167, 172}, {100, 110, 120}};
    EXPECT_EQ(image.GetPalette()->GetEntries(), expected);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(image.GetIndex(x, 0), x);
}

TEST(PngImage, ColourFileWithSuggestedPaletteStaysDirectColour)
{
    PngImage file = Header(1, 1, 2, 8);
    file.samples = {200, 100, 50};
    file.palette = DistinctPalette(4);
    TempDir dir;
    CPngImage image;
    ASSERT_EQ(ReadBytes(image, dir, EncodePng(file)), 1);
    EXPECT_EQ(image.GetPalette(), nullptr);
    EXPECT_EQ(image.GetColorType(), 2);
    EXPECT_EQ(image.GetDepth(), 24);
    const std::uint8_t* bits = image.GetBits();
    EXPECT_EQ((std::vector<int>{bits[0], bits[1], bits[2]}), (std::vector<int>{50, 100, 200}));
}

TEST(PngImage, FileCutInItsImageDataKeepsTheRowsReadBefore)
{
    // Stored without compression in small chunks, so that the cut falls in the middle of
    // the rows and the chunks before it are whole.
    const int width = 16, height = 64;
    PngImage file = Header(width, height, 0, 8);
    file.compressionLevel = 0;
    file.idatBytes = 100;
    for (int i = 0; i < width * height; ++i)
        file.samples.push_back(static_cast<std::uint16_t>(1 + i % 250));
    std::vector<std::uint8_t> bytes = EncodePng(file);
    bytes.resize(bytes.size() / 2);
    TempDir dir;
    CPngImage image;
    EXPECT_EQ(ReadBytes(image, dir, bytes), 0);
    ASSERT_EQ(image.GetWidth(), width);
    ASSERT_EQ(image.GetHeight(), height);
    int rowsRead = 0;
    while (rowsRead < height && FileRow(image, rowsRead)[0] != 0) {
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(FileRow(image, rowsRead)[x], file.samples[rowsRead * width + x]);
        ++rowsRead;
    }
    EXPECT_GT(rowsRead, height / 4);
    EXPECT_LT(rowsRead, height);
    for (int row = rowsRead; row < height; ++row)
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(FileRow(image, row)[x], 0) << "row " << row;
}

// The image data are inflated up to the last row (of the last pass, when interlaced) and
// no further: 32 MiB more of zeros follow the rows in the same stream, and the chunk that
// holds them ends in a damaged checksum. Inflating to the end of the data would meet it and
// fail; the picture is whole before it.
TEST(PngImage, DataAreInflatedNoFurtherThanThePicturesLastRow)
{
    constexpr int kSide = 64;
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        // Filter byte 0 and samples of 7 a row; the passes of an interlaced file are rows of
        // zeros, filter bytes included (more than the seven passes need), so every sample
        // is 0.
        std::vector<std::uint8_t> rows;
        if (interlaced) {
            rows.assign(std::size_t{kSide} * (kSide + 1) * 2, 0);
        } else {
            for (int y = 0; y < kSide; ++y) {
                rows.push_back(0);
                rows.insert(rows.end(), kSide, 7);
            }
        }
        const std::vector<std::uint8_t> stream = DeflateWithExtra(rows, std::size_t{32} << 20);
        ASSERT_GT(stream.size(), std::size_t{20000});
        std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::vector<std::uint8_t> ihdr(13, 0);
        Put32(ihdr, 0, kSide);
        Put32(ihdr, 4, kSide);
        ihdr[8] = 8;
        ihdr[12] = interlaced ? 1 : 0;
        AppendChunk(png, "IHDR", ihdr.data(), ihdr.size());
        constexpr std::size_t kFirstChunk = 1024;
        AppendChunk(png, "IDAT", stream.data(), kFirstChunk);
        AppendChunk(png, "IDAT", stream.data() + kFirstChunk, stream.size() - kFirstChunk, true);
        AppendChunk(png, "IEND", nullptr, 0);
        TempDir dir;
        CPngImage image;
        EXPECT_EQ(ReadBytes(image, dir, png), 1);
        ASSERT_EQ(image.GetWidth(), kSide);
        ASSERT_EQ(image.GetHeight(), kSide);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x)
                ASSERT_EQ(FileRow(image, y)[x], interlaced ? 0 : 7) << x << ", " << y;
        }
    }
}

TEST(PngImage, DamagedOrRefusedFilesLeaveAnEmptyPicture)
{
    PngImage small = Header(8, 8, 0, 8);
    small.samples.assign(64, 255);
    const std::vector<std::uint8_t> good = EncodePng(small);
    std::vector<std::uint8_t> badChecksum = good;
    badChecksum[29] ^= 1;
    const std::vector<std::uint8_t> jpegBytes = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"empty file", {}},
        {"JPEG data", jpegBytes},
        {"signature only", std::vector<std::uint8_t>(good.begin(), good.begin() + 8)},
        {"cut inside the header", std::vector<std::uint8_t>(good.begin(), good.begin() + 20)},
        {"header checksum wrong", badChecksum},
        {"zero width", WithHeaderSize(good, 0, 8)},
        {"more pixels than a picture may have", WithHeaderSize(good, 20000, 20000)},
        {"wider than a picture may be", WithHeaderSize(good, static_cast<std::uint32_t>(kMaxImagePixels) + 1, 1)},
        // 268 million 8-bit pixels need at least 260 KB even at deflate's best ratio.
        {"a large picture in a few bytes", WithHeaderSize(good, 16384, 16384)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPngImage image;
        ASSERT_EQ(ReadBytes(image, dir, good), 1);
        EXPECT_EQ(ReadBytes(image, dir, c.bytes), 0);
        ExpectEmpty(image);
    }
    CPngImage image;
    EXPECT_EQ(ReadFile(image, dir.Path("missing.png")), 0);
    ExpectEmpty(image);
}

TEST(PngImage, HundredMegapixelPictureAtBestCompressionLoads)
{
    // White at one bit: deflate's best case, so the smallest file such a picture can be.
    const int side = 10000;
    PngImage file = Header(side, side, 0, 1);
    file.compressionLevel = 9;
    file.samples.assign(static_cast<std::size_t>(side) * side, 1);
    TempDir dir;
    CPngImage image;
    ASSERT_EQ(ReadBytes(image, dir, EncodePng(file)), 1);
    EXPECT_EQ(image.GetWidth(), side);
    EXPECT_EQ(image.GetHeight(), side);
    EXPECT_EQ(image.GetIndex(0, 0), 1);
    EXPECT_EQ(image.GetIndex(side - 1, side - 1), 1);
}

TEST(PngImage, LibraryMessagesStayOffStandardError)
{
    PngImage file = Header(2, 2, 0, 8);
    file.samples = {1, 2, 3, 4};
    std::vector<std::uint8_t> bytes = EncodePng(file);
    // A text chunk with a wrong checksum makes the library warn and skip it.
    std::vector<std::uint8_t> text = {0, 0, 0, 1, 't', 'E', 'X', 't', 'a', 0, 0, 0, 0};
    bytes.insert(bytes.begin() + 33, text.begin(), text.end());
    TempDir dir;
    CPngImage image;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadBytes(image, dir, bytes), 1);
    EXPECT_EQ(ReadBytes(image, dir, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
