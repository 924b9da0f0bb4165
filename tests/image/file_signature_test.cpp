#include "image/file_signature.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "convert/convert_options.h"
#include "convert/database_image.h"
#include "convert/image_record.h"
#include "convert/palm_database.h"
#include "image/extension.h"
#include "image/image_object.h"
#include "image/picture_info.h"
#include "support/fixtures.h"
#include "support/image_writers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a literal, zero bytes inside it included.
template <std::size_t N>
Bytes Text(const char (&text)[N])
{
    return Bytes(text, text + N - 1);
}

// The start of an ISO base media file: an ftyp box with a major brand and compatible brands.
Bytes Ftyp(const std::string& major, const std::vector<std::string>& compatible)
{
    const auto size = static_cast<std::uint8_t>(16 + 4 * compatible.size());
    Bytes out = {0, 0, 0, size};
    const std::string rest = "ftyp" + major + std::string(4, '\0');
    out.insert(out.end(), rest.begin(), rest.end());
    for (const std::string& brand : compatible)
        out.insert(out.end(), brand.begin(), brand.end());
    // The next box's header, which no brand check may read as a brand.
    const Bytes meta = {0, 0, 0, 8, 'm', 'e', 't', 'a'};
    out.insert(out.end(), meta.begin(), meta.end());
    return out;
}

// A database header whose title is `title` and whose type is `type`, as far as byte 68.
Bytes DatabaseHead(const std::string& title, const std::string& type)
{
    Bytes out(68, 0);
    const std::string creator = "ImgX";
    std::copy(title.begin(), title.end(), out.begin());
    std::copy(type.begin(), type.end(), out.begin() + 60);
    std::copy(creator.begin(), creator.end(), out.begin() + 64);
    return out;
}

// The smallest whole GIF: one black pixel of a two-colour table.
const Bytes kOnePixelGif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                            0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B};

PngImage GrayPng(int width, int height)
{
    PngImage png;
    png.width = width;
    png.height = height;
    png.samples.assign(static_cast<std::size_t>(width) * height, 128);
    return png;
}

// A gray picture of 5 x 3 pixels as an image database of our own, titled "BMW": a title
// that starts like a BMP file.
Bytes SmallDatabase()
{
    CImageObject levels;
    levels.Create(5, 3, 8, 4);
    const Bytes record = BuildImageRecord(levels, Depth::kGray4, Compression::kNone, "BMW");
    return BuildImageDatabase(record, "BMW", 0);
}

}  // namespace

TEST(FileSignature, FirstBytesNameTheirFormat)
{
    Bytes bmp = MakeBmp24(2, 2, [](int, int) { return Rgb{}; });
    Bytes bmpOddHeader = bmp;
    bmpOddHeader[14] = 41;
    const Bytes database = DatabaseHead("Cat", "vIMG");
    struct Case {
        const char* name;
        Bytes bytes;
        int type;
    };
    const std::vector<Case> cases = {
        {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}, kFileTypeJpeg},
        {"JPEG start of image alone", {0xFF, 0xD8}, kFileTypeNone},
        {"PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}, kFileTypePng},
        {"PNG with its line ends changed", {0x89, 'P', 'N', 'G', '\n', '\n', 0x1A, '\n'}, kFileTypeNone},
        {"GIF87a", Text("GIF87a\x01\0\x01\0"), kFileTypeGif},
        {"GIF89a", kOnePixelGif, kFileTypeGif},
        {"GIF of no known version", Text("GIF88a"), kFileTypeNone},
        {"BMP", bmp, kFileTypeBmp},
        {"BM with an info header no writer makes", bmpOddHeader, kFileTypeNone},
        {"text that starts with BM", Text("BMX is a bicycle sport, not a picture"), kFileTypeNone},
        {"WebP", Text("RIFF\x24\0\0\0WEBPVP8L"), kFileTypeWebp},
        {"a RIFF file of sound", Text("RIFF\x24\0\0\0WAVEfmt "), kFileTypeNone},
        {"HEIC", Ftyp("heic", {"mif1", "heic"}), kFileTypeHeif},
        {"AVIF", Ftyp("avif", {"mif1", "miaf"}), kFileTypeHeif},
        {"HEIF named by a compatible brand", Ftyp("miaf", {"isom", "mif1"}), kFileTypeHeif},
        {"a video file", Ftyp("isom", {"isom", "mp41"}), kFileTypeNone},
        {"image database", database, kFileTypePdb},
        {"image database written by the converter", SmallDatabase(), kFileTypePdb},
        // "BM", then '(' at byte 14 and zeros: what a BMP's 40-byte info header looks like.
        {"image database titled like a BMP", DatabaseHead("BM at the sea (", "vIMG"), kFileTypePdb},
        {"database of another kind", DatabaseHead("Notes", "DATA"), kFileTypeNone},
        {"database cut inside its type", Bytes(database.begin(), database.begin() + 62), kFileTypeNone},
        {"empty", {}, kFileTypeNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TypeFromSignature(c.bytes.data(), c.bytes.size()), c.type);
    }
    EXPECT_EQ(TypeFromSignature(nullptr, 8), kFileTypeNone);
}

// The extension is a hint: a known one reads the file by its content, an unknown one is
// refused unread, and content that names no format is left to the hint's reader.
TEST(FileSignature, LoadAndHeaderReadGoByContent)
{
    EnableDatabaseInput();
    const Bytes jpeg = EncodeJpeg(6, 4, JpegColour::Gray, Bytes(24, 90));
    struct Case {
        const char* name;
        Bytes bytes;
        int type;  // what the load must read it as; -1 when it must fail
        int width, height;
    };
    const std::vector<Case> cases = {
        {"photo.png", jpeg, kFileTypeJpeg, 6, 4},
        {"photo.JPG", EncodePng(GrayPng(3, 7)), kFileTypePng, 3, 7},
        {"photo.bmp", kOnePixelGif, kFileTypeGif, 1, 1},
        {"photo.gif", MakeBmp24(5, 2, [](int, int) { return Rgb{1, 2, 3}; }), kFileTypeBmp, 5, 2},
        {"photo.pdb", jpeg, kFileTypeJpeg, 6, 4},
        {"photo.jpeg", SmallDatabase(), kFileTypePdb, 8, 3},
        {"photo.txt", jpeg, kFileTypeNone, 0, 0},
        {"photo", jpeg, kFileTypeNone, 0, 0},
        {"noise.png", Text("neither a PNG nor anything else"), kFileTypeNone, 0, 0},
    };
    const TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        WriteBytes(path, c.bytes);
        const bool readable = c.type != kFileTypeNone;
        PictureInfo info;
        EXPECT_EQ(ReadPictureInfo(path, info), readable ? 1 : 0);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        CImageObject picture;
        EXPECT_EQ(picture.Load(path, kFileTypeNone), readable ? 1 : 0);
        EXPECT_EQ(picture.GetWidth(), c.width);
        EXPECT_EQ(picture.GetHeight(), c.height);
        if (readable) {
            EXPECT_EQ(picture.GetFileType(), c.type);
        }
    }
}

TEST(FileSignature, ChooseReadTypeKeepsTheHintWhenTheFileTellsNothing)
{
    const TempDir dir;
    const std::string jpegAsPng = dir.Path("photo.png");
    WriteBytes(jpegAsPng, EncodeJpeg(2, 2, JpegColour::Gray, Bytes(4, 0)));
    const std::string empty = dir.Path("empty.png");
    WriteBytes(empty, {});
    EXPECT_EQ(ChooseReadType(jpegAsPng, kFileTypePng), kFileTypeJpeg);
    EXPECT_EQ(ChooseReadType(empty, kFileTypePng), kFileTypePng);
    EXPECT_EQ(ChooseReadType(dir.Path("missing.png"), kFileTypePng), kFileTypePng);
    // A FIFO without a writer: opening it would wait for ever, and reading it would take
    // bytes its reader needs.
    const std::string fifo = dir.Path("stream.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ChooseReadType(fifo, kFileTypePng), kFileTypePng);
    // No reader: not even opened, so an unknown extension stays refused.
    EXPECT_EQ(ChooseReadType(jpegAsPng, kFileTypeNone), kFileTypeNone);
    EXPECT_EQ(ChooseReadType(jpegAsPng, kFileTypeXpm), kFileTypeXpm);
}
