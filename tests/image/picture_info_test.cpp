#include "image/picture_info.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/extension.h"
#include "image/image_object.h"
#include "support/fixtures.h"
#include "support/image_writers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A GIF whose first image is preceded by a global table, a graphic control block and a
// comment, all of which the header walk must pass over. No image data: only the
// descriptor counts.
Bytes GifWithImageOf(int width, int height)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x81, 0, 0};  // 4-entry global table
    out.insert(out.end(), 12, 0x40);
    out.insert(out.end(), {0x21, 0xF9, 4, 1, 0, 0, 5, 0});
    out.insert(out.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 0});
    out.insert(out.end(), {0x2C, 0, 0, 0, 0, static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
                           static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8), 0});
    out.push_back(0x3B);
    return out;
}

// A JPEG of a few hundred bytes whose frame header claims width x height, cut right
// after its scan header: it holds no pixel data at all, so only the header can answer.
Bytes JpegClaiming(int width, int height)
{
    Bytes bytes = EncodeJpeg(16, 16, JpegColour::Gray, Bytes(256, 128), JpegOptions{50});
    for (std::size_t i = 0; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<std::uint8_t>(height);
            bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<std::uint8_t>(width);
        }
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
            const std::size_t length = (std::size_t{bytes[i + 2]} << 8) | bytes[i + 3];
            bytes.resize(i + 2 + length);
            break;
        }
    }
    return bytes;
}

PngImage GrayPng(int width, int height)
{
    PngImage png;
    png.width = width;
    png.height = height;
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
    notIhdr[12] = 'X';
    Bytes zeroWidth = png;
    zeroWidth[16] = zeroWidth[17] = zeroWidth[18] = zeroWidth[19] = 0;
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"jpeg.png", EncodeJpeg(4, 4, JpegColour::Gray, Bytes(16, 0))},
        {"png.jpg", png},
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
    WriteBytes(path, Bytes{'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B});
    PictureInfo info;
    ASSERT_EQ(ReadPictureInfo(path, info), 1);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
}
