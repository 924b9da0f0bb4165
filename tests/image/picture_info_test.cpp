/*
 * Tests ReadPictureInfo, which takes a picture's stored size, orientation and displayed size from
 * the file header alone, for BMP, GIF, JPEG, PNG, WebP and HEIF. Each input is built in memory,
 * written under a name whose extension picks the reader, and read back. A refused file must leave
 * the width fields at zero. A JPEG whose frame is too large to load still has its size told, while
 * its load fails. The WebP and HEIF cases depend on outside encoder tools and are skipped when
 * those are missing.
 */
#include "image/picture_info.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/extension.h"
#include "image/heif_library.h"
#include "image/image_object.h"
#include "support/encoder_tools.h"
#include "support/fixtures.h"
#include "support/image_writers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A GIF whose first image is preceded by a global table, a graphic control block and a
// comment, all of which the header walk must pass over. No image data: only the
// descriptor counts.
Bytes GifWithImageOf(int width, int height)
{
    // The logical screen is 1 x 1. Flag byte 0x81 marks a global colour table of 2 to the power (1
    // + 1) = 4 entries, so 12 table bytes follow.
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x81, 0, 0};  // 4-entry global table
    out.insert(out.end(), 12, 0x40);
    // This is a graphic control extension: a block size of 4, four data bytes, then the terminator
    // 0.
    out.insert(out.end(), {0x21, 0xF9, 4, 1, 0, 0, 5, 0});
    // This is a comment extension with one 3-byte sub-block and its terminator.
    out.insert(out.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 0});
    // The image descriptor gives left and top as zero, then width and height low byte first, so
    // 300 is written as 0x2C, 0x01. The final 0 means there is no local table.
    out.insert(out.end(), {0x2C, 0, 0, 0, 0, static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
                           static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8), 0});
    // The trailer ends the file straight after the descriptor.
    out.push_back(0x3B);
    return out;
}

PngImage GrayPng(int width, int height)
{
    PngImage png;
    png.width = width;
    png.height = height;
    // Widening to size_t before multiplying keeps large sides from overflowing int.
    png.samples.assign(static_cast<std::size_t>(width) * height, 90);
    return png;
}

}  // namespace

TEST(PictureInfo, EveryReaderTellsTheSizeFromItsHeader)
{
    TempDir dir;
    PngImage rotatedPng = GrayPng(7, 3);
    rotatedPng.exif = ExifWithOrientation(8, true);
    PngImage mirroredPng = GrayPng(7, 3);
    mirroredPng.exif = ExifWithOrientation(2);
    JpegOptions rotatedJpeg;
    rotatedJpeg.app1 = ExifApp1WithOrientation(6);
    struct Case {
        const char* name;
        Bytes bytes;
        PictureInfo expected;
    };
    // Orientations 6 and 8 swap the displayed sides (4 x 9 and 3 x 7), while 2 only mirrors the
    // picture and keeps 7 x 3.
    const std::vector<Case> cases = {
        {"a.bmp", MakeBmp24(5, 3, [](int, int) { return Rgb{1, 2, 3}; }), {5, 3, 1, 5, 3}},
        {"b.gif", GifWithImageOf(300, 2), {300, 2, 1, 300, 2}},
        {"c.jpg", EncodeJpeg(9, 4, JpegColour::YCbCr, Bytes(9 * 4 * 3, 60)), {9, 4, 1, 9, 4}},
        {"d.jpg", EncodeJpeg(9, 4, JpegColour::Gray, Bytes(9 * 4, 60), rotatedJpeg), {9, 4, 6, 4, 9}},
        {"e.png", EncodePng(GrayPng(7, 3)), {7, 3, 1, 7, 3}},
        {"f.png", EncodePng(rotatedPng), {7, 3, 8, 3, 7}},
        {"g.png", EncodePng(mirroredPng), {7, 3, 2, 7, 3}},
        {"h.jpg", JpegClaiming(16000, 16000), {16000, 16000, 1, 16000, 16000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        WriteBytes(path, c.bytes);
        PictureInfo info;
        ASSERT_EQ(ReadPictureInfo(path, info), 1);
        EXPECT_EQ(info.width, c.expected.width);
        EXPECT_EQ(info.height, c.expected.height);
        EXPECT_EQ(info.orientation, c.expected.orientation);
        EXPECT_EQ(info.displayWidth, c.expected.displayWidth);
        EXPECT_EQ(info.displayHeight, c.expected.displayHeight);
    }
}

TEST(PictureInfo, HugeFrameIsToldFromTheHeaderAloneWhileItsLoadIsRefused)
{
    TempDir dir;
    const std::string path = dir.Path("huge.jpg");
    // Above the readers' pixel limit: the load refuses it after its header too, quickly.
    const Bytes bytes = JpegClaiming(65000, 65000);
    // Fewer than 1000 bytes hold a 65000 x 65000 claim, so the size can come only from the frame
    // header.
    EXPECT_LT(bytes.size(), 1000u);
    WriteBytes(path, bytes);
    PictureInfo info;
    ASSERT_EQ(ReadPictureInfo(path, kFileTypeJpeg, info), 1);
    EXPECT_EQ(info.width, 65000);
    EXPECT_EQ(info.height, 65000);
    CImageObject picture;
    EXPECT_EQ(picture.Load(path, kFileTypeJpeg), 0);
    EXPECT_EQ(picture.IsValid(), 0);
}

TEST(PictureInfo, FilesTheReaderRefusesGiveNothing)
{
    TempDir dir;
    const Bytes png = EncodePng(GrayPng(4, 4));
    Bytes notIhdr = png;
    // Byte 12 is the first letter of the first chunk type, after the 8-byte signature and 4-byte
    // length, so "IHDR" is spoiled.
    notIhdr[12] = 'X';
    Bytes zeroWidth = png;
    // Bytes 16 to 19 hold the big-endian IHDR width, which is set here to zero.
    zeroWidth[16] = zeroWidth[17] = zeroWidth[18] = zeroWidth[19] = 0;
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The extension picks the reader, so sound JPEG bytes under .txt and PNG bytes under .xpm are
    // still refused.
    const std::vector<Case> cases = {
        {"jpeg.txt", EncodeJpeg(4, 4, JpegColour::Gray, Bytes(16, 0))},
        {"noise.jpg", Bytes{'J', 'P', 'E', 'G'}},
        {"cut.png", Bytes(png.begin(), png.begin() + 20)},
        {"not-ihdr.png", notIhdr},
        {"zero-width.png", zeroWidth},
        {"text.gif", Bytes{'G', 'I', 'F'}},
        {"text.bmp", Bytes{'B', 'M', 0, 0}},
        {"picture.xpm", png},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        WriteBytes(path, c.bytes);
        PictureInfo info;
        // The width is preset to 99 to show that a failed read clears the field rather than
        // leaving it.
        info.width = 99;
        EXPECT_EQ(ReadPictureInfo(path, info), 0);
        EXPECT_EQ(info.width, 0);
        EXPECT_EQ(info.displayWidth, 0);
    }
    PictureInfo info;
    EXPECT_EQ(ReadPictureInfo(dir.Path("missing.png"), info), 0);
}

TEST(PictureInfo, GifWithoutImageIsEmpty)
{
    TempDir dir;
    const std::string path = dir.Path("screen.gif");
    // The GIF87a file has a 1 x 1 screen, no global table and goes straight to the trailer: the
    // read succeeds, but it reports size zero.
    WriteBytes(path, Bytes{'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B});
    PictureInfo info;
    ASSERT_EQ(ReadPictureInfo(path, info), 1);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
}

// The fit path sizes WebP and HEIF pictures from their headers too. Their readers give the
// picture as it stands, so the orientation is always 1.
TEST(PictureInfo, WebpAndHeifTellTheSizeFromTheirHeaders)
{
    TempDir dir;
    // The colours vary with x and y, so the encoders get a picture that is not flat.
    const auto pixel = [](int x, int y) {
        return Rgba{static_cast<std::uint8_t>(x * 5), static_cast<std::uint8_t>(y * 7), 90, 255};
    };
    WriteRgbaPng(dir.Path("source.png"), 48, 20, false, pixel);
    struct Case {
        const char* name;
        const char* tool;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"p.webp", "cwebp", {"-quiet", dir.Path("source.png"), "-o", dir.Path("p.webp")}},
        {"p.heic", "heif-enc", {"-q", "60", dir.Path("source.png"), "-o", dir.Path("p.heic")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The HEIF case also needs libheif to load. A missing piece prints a note and skips the
        // case instead of failing.
        if (!HaveTool(c.tool) || (c.tool == std::string("heif-enc") && !HeifLibrary().Functions())) {
            std::printf("skipped %s: %s or libheif is not installed\n", c.name, c.tool);
            continue;
        }
        ASSERT_TRUE(RunTool(c.tool, c.arguments));
        PictureInfo info;
        ASSERT_EQ(ReadPictureInfo(dir.Path(c.name), info), 1);
        EXPECT_EQ(info.width, 48);
        EXPECT_EQ(info.height, 20);
        EXPECT_EQ(info.orientation, 1);
        EXPECT_EQ(info.displayWidth, 48);
        EXPECT_EQ(info.displayHeight, 20);
    }
}
