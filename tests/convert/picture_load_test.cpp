#include "convert/picture_load.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/convert_options.h"
#include "convert/database_decoder.h"
#include "convert/image_record.h"
#include "convert/palm_database.h"
#include "convert/extension.h"
#include "convert/fit.h"
#include "convert/picture_format.h"
#include "image/heif_library.h"
#include "image/image_limits.h"
#include "image/image_object.h"
#include "image/picture_info.h"
#include "image/picture_source.h"
#include "support/encoder_tools.h"
#include "support/fixtures/database_writers.h"
#include "support/fixtures/image_writers.h"
#include "support/read_file.h"
#include "support/test_env.h"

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

// The smallest whole GIF: one black pixel of a two-colour table.
const Bytes kOnePixelGif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                            0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B};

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
    const Bytes database = MakeDatabaseHead("Cat", "vIMG");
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
        {"image database titled like a BMP", MakeDatabaseHead("BM at the sea (", "vIMG"), kFileTypePdb},
        {"database of another kind", MakeDatabaseHead("Notes", "DATA"), kFileTypeNone},
        {"database cut inside its type", Bytes(database.begin(), database.begin() + 62), kFileTypeNone},
        {"empty", {}, kFileTypeNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TypeFromSignature(c.bytes.data(), c.bytes.size()), c.type);
    }
    EXPECT_EQ(TypeFromSignature(nullptr, 8), kFileTypeNone);
}

// A database's title is its first bytes and may spell any magic number; pixels or text of
// another format may spell a database's type at byte 60. Each signature weighs what it
// holds: a sound database header wins over the magic numbers a title can hold, and loses
// only to a PNG or BMP whose header goes on past what a typed title can be.
TEST(FileSignature, EachSignatureCountsForWhatItHolds)
{
    const Bytes database = SmallDatabase();
    // The type and creator as pixels or text of another format hold them at byte 60.
    const Bytes typeLetters = Text("vIMGImgX");
    struct Magic { const char* name; Bytes bytes; };
    const std::vector<Magic> magics = {
        {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0}},
        {"PNG signature", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
        {"GIF87a", Text("GIF87a holiday")},
        {"GIF89a", Text("GIF89a holiday")},
        {"WebP", Text("RIFF\x24\0\0\0WEBPVP8L")},
        {"HEIC", Ftyp("heic", {"mif1", "heic"})},
        {"AVIF in letters", Text("abcdftypavif trip")},
        {"BMP header size", Text("BM at the sea (")},
    };
    for (const Magic& magic : magics) {
        SCOPED_TRACE(std::string("database titled like ") + magic.name);
        ASSERT_LE(magic.bytes.size(), 32u);
        Bytes titled = database;
        std::fill(titled.begin(), titled.begin() + 32, 0);
        std::copy(magic.bytes.begin(), magic.bytes.end(), titled.begin());
        EXPECT_EQ(TypeFromSignature(titled.data(), kSignatureBytes, static_cast<std::int64_t>(titled.size())),
                  kFileTypePdb);
        // Its name is no help either way.
        const TempDir dir;
        for (const char* name : {"title.pdb", "title.gif", "title.jpg", "title.png"}) {
            WriteBytes(dir.Path(name), titled);
            const CPictureSource source(dir.Path(name));
            EXPECT_EQ(ChooseReadType(source, TypeFromExtension(FindExtension(name))), kFileTypePdb) << name;
        }
    }

    // A database header from byte 52 on, as a sound database has it.
    const Bytes soundHeader(database.begin() + 52, database.begin() + kSignatureBytes);
    Bytes gif = kOnePixelGif;
    // A comment extension of 80 letters after the colour table holds bytes 22 to 101.
    Bytes comment = {0x21, 0xFE, 80};
    comment.resize(comment.size() + 80, 'c');
    comment.push_back(0);
    gif.insert(gif.begin() + 19, comment.begin(), comment.end());
    Bytes webp = Text("RIFF\x74\0\0\0WEBPVP8L\x68\0\0\0\x2F");
    webp.resize(120, 0x55);
    Bytes heif = Ftyp("heic", {"mif1", "heic"});
    heif.resize(120, 0x55);
    // Noise, so that the image data reaches past the bytes looked at.
    PngImage noisy = GrayPng(40, 40);
    for (std::size_t i = 0; i < noisy.samples.size(); ++i)
        noisy.samples[i] = static_cast<std::uint8_t>(i * 7919 % 251);
    struct Other { const char* name; Bytes bytes; int type; bool wholeHeader; };
    const std::vector<Other> others = {
        {"JPEG", EncodeJpeg(16, 16, JpegColour::Gray, Bytes(256, 90)), kFileTypeJpeg, false},
        {"GIF", gif, kFileTypeGif, false},
        {"WebP", webp, kFileTypeWebp, false},
        {"HEIF", heif, kFileTypeHeif, false},
        {"PNG", EncodePng(noisy), kFileTypePng, true},
        {"BMP", MakeBmp24(8, 8, [](int, int) { return Rgb{1, 2, 3}; }), kFileTypeBmp, true},
        {"core BMP", MakeBmp24(8, 8, [](int, int) { return Rgb{1, 2, 3}; }), kFileTypeBmp, true},
    };
    for (const Other& other : others) {
        SCOPED_TRACE(other.name);
        ASSERT_GE(other.bytes.size(), kSignatureBytes);
        Bytes spelled = other.bytes;
        if (std::string(other.name) == "core BMP") {
            // A 12-byte core header: 16-bit sides, then one plane and 24 bits.
            const Bytes core = {12, 0, 0, 0, 8, 0, 8, 0, 1, 0, 24, 0};
            std::copy(core.begin(), core.end(), spelled.begin() + 14);
        }
        std::copy(typeLetters.begin(), typeLetters.end(), spelled.begin() + 60);
        const auto size = static_cast<std::int64_t>(spelled.size());
        EXPECT_EQ(TypeFromSignature(spelled.data(), kSignatureBytes, size), other.type);
        if (other.wholeHeader) {
            std::copy(soundHeader.begin(), soundHeader.end(), spelled.begin() + 52);
            EXPECT_EQ(TypeFromSignature(spelled.data(), kSignatureBytes, size), other.type);
        }
    }

    // What only a crafted title holds: a PNG's IHDR chunk (its length has zeros no typed
    // title has), or a BMP's plane and bit count past byte 21.
    Bytes pngTitled = database;
    const Bytes ihdr = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    std::copy(ihdr.begin(), ihdr.end(), pngTitled.begin());
    EXPECT_EQ(TypeFromSignature(pngTitled.data(), kSignatureBytes), kFileTypePng);
    Bytes bmpTitled = database;
    const Bytes bmpHeader = Text("BM\x58\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\1\0\0\0\1\0\0\0\1\0\x18\0");
    std::copy(bmpHeader.begin(), bmpHeader.end(), bmpTitled.begin());
    EXPECT_EQ(TypeFromSignature(bmpTitled.data(), kSignatureBytes), kFileTypeBmp);
}

// Letters "vIMG" at byte 60 are no database without a header around them that could be one.
TEST(FileSignature, ADatabaseNeedsASoundHeader)
{
    const Bytes database = SmallDatabase();
    const auto size = static_cast<std::int64_t>(database.size());
    const auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes changed = database;
        changed[at] = value;
        return changed;
    };
    struct Case { const char* name; Bytes bytes; std::int64_t fileBytes; int type; };
    const std::vector<Case> cases = {
        {"as written", database, size, kFileTypePdb},
        {"size not known", database, -1, kFileTypePdb},
        {"another creator", with(64, 'V'), size, kFileTypePdb},
        {"no record", with(77, 0), size, kFileTypeNone},
        {"a record list past the end", with(76, 0x40), size, kFileTypeNone},
        {"first record inside the list", with(81, 80), size, kFileTypeNone},
        {"first record past the end", with(79, 0x10), size, kFileTypeNone},
        {"application block inside the list", with(55, 40), size, kFileTypeNone},
        {"sort block past the end", with(57, 0x10), size, kFileTypeNone},
        {"another type", with(60, 'V'), size, kFileTypeNone},
        {"cut before its record list", Bytes(database.begin(), database.begin() + 80), -1, kFileTypeNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t count = std::min(c.bytes.size(), kSignatureBytes);
        EXPECT_EQ(TypeFromSignature(c.bytes.data(), count, c.fileBytes), c.type);
    }
}

// The extension is a hint: a known one reads the file by its content, an unknown one is
// refused unread, and content that names no format is left to the hint's reader.
TEST(FileSignature, LoadAndHeaderReadGoByContent)
{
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
        EXPECT_EQ(LoadPicture(path, kFileTypeNone, picture), readable ? ReadResult::kRead : ReadResult::kFailed);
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
    const auto choose = [](const std::string& path, int hint) { return ChooseReadType(CPictureSource(path), hint); };
    EXPECT_EQ(choose(jpegAsPng, kFileTypePng), kFileTypeJpeg);
    EXPECT_EQ(choose(empty, kFileTypePng), kFileTypePng);
    EXPECT_EQ(choose(dir.Path("missing.png"), kFileTypePng), kFileTypePng);
    // A FIFO without a writer: opening it would wait for ever, and reading it would take
    // bytes its reader needs.
    const std::string fifo = dir.Path("stream.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(choose(fifo, kFileTypePng), kFileTypePng);
    // No reader: an unknown extension stays refused, whatever the content names.
    EXPECT_EQ(choose(jpegAsPng, kFileTypeNone), kFileTypeNone);
    EXPECT_EQ(choose(jpegAsPng, kFileTypeXpm), kFileTypeXpm);
}

// The source opens the path once, without waiting, and keeps only a regular file: a FIFO
// (with or without a writer, or behind a symbolic link, as a link switched to one would
// be) or a device is neither waited on nor read, so its bytes stay where they are, and the
// choice keeps the hint.
TEST(FileSignature, ChooseReadTypeNeitherWaitsOnNorReadsAStream)
{
    const TempDir dir;
    const std::string idle = dir.Path("idle.png");
    const std::string fed = dir.Path("fed.png");
    ASSERT_EQ(mkfifo(idle.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fed.c_str(), 0600), 0);
    const std::string linked = dir.Path("link.png");
    ASSERT_EQ(symlink(idle.c_str(), linked.c_str()), 0);
    // A writer that has already put a JPEG into the FIFO, so that a read would find one.
    const Bytes jpeg = EncodeJpeg(2, 2, JpegColour::Gray, Bytes(4, 0));
    const int reader = open(fed.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int writer = open(fed.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, jpeg.data(), jpeg.size()), static_cast<ssize_t>(jpeg.size()));
    const std::string folder = dir.Path("folder.png");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);

    for (const std::string& path : {idle, linked, fed, folder, std::string("/dev/zero"), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        // A choice that waited would never come back: the test gives up on it instead.
        std::promise<int> chosen;
        std::future<int> answer = chosen.get_future();
        std::thread([&chosen, path] {
            const CPictureSource source(path);
            chosen.set_value(source.IsOpen() ? -2 : ChooseReadType(source, kFileTypePng));
        }).detach();
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(answer.get(), kFileTypePng) << "-2: the source kept it open";
    }
    Bytes left(jpeg.size() + 1);
    EXPECT_EQ(read(reader, left.data(), left.size()), static_cast<ssize_t>(jpeg.size()));
    left.resize(jpeg.size());
    EXPECT_EQ(left, jpeg);
    close(writer);
    close(reader);
}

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
    EXPECT_EQ(LoadPicture(path, kFileTypeJpeg, picture), ReadResult::kFailed);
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

// The fit path sizes WebP and HEIF pictures from their headers too. Their readers give the
// picture as it stands, so the orientation is always 1.
TEST(PictureInfo, WebpAndHeifTellTheSizeFromTheirHeaders)
{
    TempDir dir;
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

namespace {

const std::type_info* KindOf(const CImageObject& handle)
{
    const CImageImpl* implementation = handle.GetImplementation();
    return implementation ? &typeid(*implementation) : nullptr;
}

// What no decoder takes for a picture of its format.
const Bytes kNoPicture = Text("not a picture of any format");

}  // namespace

// Each readable type's row names the decoder that reads it, which reads into a reader of
// its own kind; a type without decoder has no such row. The load of a file whose content
// names nothing goes to the decoder of the type it is given, which records the type and
// the file's name and leaves an empty reader of its kind.
TEST(PictureLoad, TheFormatTableNamesTheDecoderOfEachType)
{
    struct Case { int type; const std::type_info* kind; };
    const Case cases[] = {
        {kFileTypeBmp, &typeid(CBmpImage)},   {kFileTypeJpeg, &typeid(CJpegImage)},
        {kFileTypeGif, &typeid(CGifImage)},   {kFileTypePng, &typeid(CPngImage)},
        {kFileTypeWebp, &typeid(CWebpImage)}, {kFileTypeHeif, &typeid(CHeifImage)},
        {kFileTypePdb, &typeid(CPdbImage)},   {kFileTypeXpm, nullptr},
        {kFileTypeNone, nullptr},             {99, nullptr},
    };
    const TempDir dir;
    const std::string path = dir.Path("pic.x");
    WriteBytes(path, kNoPicture);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const PictureFormat* row = FormatOfType(c.type);
        if (!c.kind) {
            EXPECT_TRUE(row == nullptr || row->decode == nullptr);
        } else {
            ASSERT_NE(row, nullptr);
            ASSERT_NE(row->decode, nullptr);
            EXPECT_EQ(row->fileType, c.type);
            CImageObject decoded;
            decoded.Create(2, 2, 8, -1);
            CPictureSource source(path);
            EXPECT_EQ(row->decode(source, PictureInfo{}, LoadRequest{}, DecodeLimits{}, decoded), ReadResult::kFailed);
            EXPECT_EQ(KindOf(decoded), c.kind);
        }
        CImageObject handle;
        handle.Create(2, 2, 8, -1);
        EXPECT_EQ(LoadPicture(path, c.type, handle), ReadResult::kFailed);
        EXPECT_EQ(KindOf(handle), c.kind);
        EXPECT_EQ(handle.GetFileType(), c.type);
        EXPECT_EQ(handle.GetFileName(), path);
        if (!c.kind)
            continue;
        const CImageImpl& fresh = *handle.GetImplementation();
        EXPECT_EQ(fresh.HasStore(), 0);
        EXPECT_EQ(fresh.GetPalette(), nullptr);
        EXPECT_EQ(fresh.GetWidth(), 0);
        EXPECT_EQ(fresh.GetDepth(), 0);
        EXPECT_EQ(fresh.GetColorType(), 0);
        EXPECT_EQ(fresh.GetTransparentIndex(), -1);
    }
}

// With nothing in its content to go by, the type given and then the name's extension
// choose the decoder; each load gives the handle a fresh reader and records its file.
TEST(PictureLoad, LoadChoosesByTypeThenNameAndReplacesThePicture)
{
    const TempDir dir;
    const auto write = [&dir](const char* name) {
        WriteBytes(dir.Path(name), kNoPicture);
        return dir.Path(name);
    };
    CImageObject handle;
    // A file that is not there still records what it was to be read as.
    EXPECT_EQ(LoadPicture(dir.Path("missing.gif"), -1, handle), ReadResult::kFailed);
    EXPECT_EQ(handle.GetFileType(), kFileTypeGif);
    EXPECT_EQ(handle.GetFileName(), dir.Path("missing.gif"));
    EXPECT_EQ(handle.GetImplementation(), nullptr);

    EXPECT_EQ(LoadPicture(write("a.gif"), -1, handle), ReadResult::kFailed);
    EXPECT_EQ(handle.GetFileType(), kFileTypeGif);
    EXPECT_EQ(handle.GetFileName(), dir.Path("a.gif"));
    EXPECT_EQ(KindOf(handle), &typeid(CGifImage));

    EXPECT_EQ(LoadPicture(write("b.GIF"), -1, handle), ReadResult::kFailed);
    EXPECT_EQ(KindOf(handle), &typeid(CGifImage));
    EXPECT_EQ(handle.GetFileName(), dir.Path("b.GIF"));

    EXPECT_EQ(LoadPicture(write("c.bmp"), -1, handle), ReadResult::kFailed);
    EXPECT_EQ(KindOf(handle), &typeid(CBmpImage));
    EXPECT_EQ(handle.GetFileType(), kFileTypeBmp);

    // The type given wins over the name.
    EXPECT_EQ(LoadPicture(write("d.bmp"), kFileTypePng, handle), ReadResult::kFailed);
    EXPECT_EQ(KindOf(handle), &typeid(CPngImage));
    EXPECT_EQ(handle.GetFileType(), kFileTypePng);

    // Both spellings of JPEG choose its decoder.
    for (const char* name : {"e.jpeg", "f.JPG"}) {
        SCOPED_TRACE(name);
        CImageObject jpeg;
        EXPECT_EQ(LoadPicture(write(name), -1, jpeg), ReadResult::kFailed);
        EXPECT_EQ(jpeg.GetFileType(), kFileTypeJpeg);
        EXPECT_EQ(KindOf(jpeg), &typeid(CJpegImage));
    }
}

// A type without decoder, given or taken from the name, is refused unread, even for a
// file whose content is a picture: the handle is left without a picture.
TEST(PictureLoad, LoadOfATypeWithoutReaderLeavesNoImplementation)
{
    const TempDir dir;
    const Bytes jpeg = EncodeJpeg(4, 4, JpegColour::Gray, Bytes(16, 90));
    ASSERT_EQ(mkdir(dir.Path("folder.gif").c_str(), 0700), 0);
    struct Case { const char* name; int type; int fileType; };
    const Case cases[] = {
        {"x.bmp", kFileTypeXpm, kFileTypeXpm},
        {"x.xpm", -1, kFileTypeNone},
        {"x.tif", -1, kFileTypeNone},
        {"noextension", -1, kFileTypeNone},
        {"folder.gif/noextension", -1, kFileTypeNone},
        {"x.pdb", 99, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        WriteBytes(path, jpeg);
        CImageObject handle;
        handle.Create(3, 3, 8, -1);
        EXPECT_EQ(LoadPicture(path, c.type, handle), ReadResult::kFailed);
        EXPECT_EQ(handle.GetImplementation(), nullptr);
        EXPECT_EQ(handle.GetFileType(), c.fileType);
        EXPECT_EQ(handle.GetWidth(), 0);
        EXPECT_EQ(handle.GetHeight(), 0);
    }
}

TEST(PictureLoad, FailedLoadLeavesNothingOfTheEarlierPicture)
{
    const TempDir dir;
    for (const int type : {kFileTypeBmp, kFileTypeJpeg, kFileTypeGif, kFileTypePng}) {
        SCOPED_TRACE(type);
        CImageObject handle;
        // Stands in for an earlier successful read: a picture with palette and transparency.
        handle.Create(8, 8, 8, -1);
        handle.GetImplementation()->SetGrayPalette(256);
        handle.GetImplementation()->SetTransparentIndex(3);

        EXPECT_EQ(LoadPicture(dir.Path("missing"), type, handle), ReadResult::kFailed);
        EXPECT_EQ(handle.GetFileType(), type);
        EXPECT_EQ(handle.GetWidth(), 0);
        EXPECT_EQ(handle.GetHeight(), 0);
        EXPECT_EQ(handle.GetPalette(), nullptr);
        EXPECT_EQ(handle.IsValid(), 0);
        EXPECT_EQ(handle.GetReadResult(), ReadResult::kFailed);
    }
}

TEST(PictureLoad, LoadReadsABitmapAndRecordsWhereItCameFrom)
{
    const TempDir dir;
    const std::string path = dir.Path("two.bmp");
    WriteBytes(path, MakeBmp24(3, 2, [](int x, int y) {
        return Rgb{static_cast<std::uint8_t>(10 * x), static_cast<std::uint8_t>(100 + y), 7};
    }));
    CImageObject handle;
    ASSERT_EQ(LoadPicture(path, -1, handle), ReadResult::kRead);
    EXPECT_EQ(handle.GetReadResult(), ReadResult::kRead);
    EXPECT_EQ(handle.GetFileType(), kFileTypeBmp);
    EXPECT_EQ(handle.GetFileName(), path);
    EXPECT_EQ(KindOf(handle), &typeid(CBmpImage));
    EXPECT_EQ(handle.GetWidth(), 3);
    EXPECT_EQ(handle.GetHeight(), 2);
    std::uint8_t r = 0, g = 0, b = 0;
    // y = 0 is the bottom row, which the fixture calls y = 1 from the top.
    ASSERT_EQ(handle.GetRGB(2, 0, r, g, b), 1);
    EXPECT_EQ((PaletteEntry{r, g, b}), (PaletteEntry{20, 101, 7}));
}

// A picture file whole, cut short and missing: the load and the handle's read result tell
// a picture with missing rows from a whole one and from none.
TEST(PictureLoad, LoadTellsReadPartialAndFailed)
{
    const TempDir dir;
    std::vector<std::uint8_t> gray(48 * 40);
    for (std::size_t i = 0; i < gray.size(); ++i)
        gray[i] = static_cast<std::uint8_t>(i * 7);
    PngImage png;
    png.width = 48;
    png.height = 40;
    png.colorType = 0;
    png.compressionLevel = 0;
    png.samples.assign(gray.begin(), gray.end());
    struct Case { const char* name; std::vector<std::uint8_t> bytes; };
    const std::vector<Case> cases = {
        {"a.bmp", MakeBmp24(48, 40, [](int x, int y) { return Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9}; })},
        {"a.jpg", EncodeJpeg(48, 40, JpegColour::Gray, gray)},
        {"a.png", EncodePng(png)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        WriteBytes(path, c.bytes);
        CImageObject whole;
        EXPECT_EQ(LoadPicture(path, kFileTypeNone, whole), ReadResult::kRead);
        EXPECT_EQ(whole.GetReadResult(), ReadResult::kRead);

        // Cut in the middle of the pixel data: the picture keeps its size and its top rows.
        WriteBytes(path, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.begin() + c.bytes.size() * 6 / 10));
        CImageObject cut;
        EXPECT_EQ(LoadPicture(path, kFileTypeNone, cut), ReadResult::kPartial);
        EXPECT_EQ(cut.GetReadResult(), ReadResult::kPartial);
        EXPECT_EQ(cut.GetWidth(), 48);
        EXPECT_EQ(cut.GetHeight(), 40);

        // The same handle, loading a missing file next, forgets the earlier result.
        EXPECT_EQ(LoadPicture(dir.Path(std::string("missing-") + c.name), kFileTypeNone, cut), ReadResult::kFailed);
        EXPECT_EQ(cut.GetReadResult(), ReadResult::kFailed);
    }
    CImageObject noReader;
    EXPECT_EQ(LoadPicture(dir.Path("a.xpm"), kFileTypeNone, noReader), ReadResult::kFailed);
    EXPECT_EQ(noReader.GetReadResult(), ReadResult::kFailed);
}

namespace {

void PutLe16(Bytes& bytes, std::size_t at, int value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// An 8-bit RLE BMP of width x height whose only pixel data is the end of the bitmap: RLE
// can skip any number of pixels, so its size proves nothing about its data.
Bytes EmptyRle8Bmp(int width, int height)
{
    Bytes bmp(14 + 40 + 4 * 256, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    PutLe32(bmp, 10, static_cast<std::uint32_t>(bmp.size()));
    PutLe32(bmp, 14, 40);
    PutLe32(bmp, 18, static_cast<std::uint32_t>(width));
    PutLe32(bmp, 22, static_cast<std::uint32_t>(height));
    PutLe16(bmp, 26, 1);
    PutLe16(bmp, 28, 8);
    PutLe32(bmp, 30, 1);  // RLE8
    PutLe32(bmp, 46, 256);
    for (int i = 0; i < 256; ++i)
        std::fill_n(bmp.begin() + 54 + 4 * i, 3, static_cast<std::uint8_t>(i));
    bmp.push_back(0);
    bmp.push_back(1);
    PutLe32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
    return bmp;
}

// A GIF whose one image claims width x height, followed by `dataBytes` bytes of LZW data
// (noise), enough for its reader to believe the image could be filled.
Bytes GifClaiming(int width, int height, std::size_t dataBytes)
{
    // Screen, a two-colour table (black, white), then the image descriptor and code size 2.
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                 0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    PutLe16(gif, 6, width);
    PutLe16(gif, 8, height);
    PutLe16(gif, 24, width);
    PutLe16(gif, 26, height);
    for (std::size_t done = 0; done < dataBytes; done += 255) {
        gif.push_back(255);
        for (int i = 0; i < 255; ++i)
            gif.push_back(static_cast<std::uint8_t>((done + static_cast<std::size_t>(i)) * 2654435761u >> 13));
    }
    gif.push_back(0);
    gif.push_back(0x3B);
    return gif;
}

}  // namespace

// A load asked for a smaller size goes the reduced path of the reader the content chose,
// whatever the name says: a JPEG named .pdb is still decoded at a DCT scale. A reader that
// can only decode whole (PNG, GIF, BMP) is first held to the budget a reduced load has
// (WholeDecodeAffordable): a few bytes that claim hundreds of megapixels are refused
// before any store is made, while a picture within it loads as before.
TEST(PictureLoad, AReducedLoadGoesByContentAndKeepsToItsBudget)
{
    const TempDir dir;
    PngImage png;
    png.width = 40;
    png.height = 30;
    png.samples.assign(40 * 30, 77);
    PngImage flat;
    flat.width = 4000;
    flat.height = 4000;
    flat.compressionLevel = 9;
    flat.samples.assign(std::size_t{4000} * 4000, 200);
    struct Case {
        const char* name;
        Bytes bytes;
        int width, height;  // of the picture loaded; 0 when refused
    };
    const std::vector<Case> cases = {
        {"JPEG, shrunk while decoded", EncodeJpeg(64, 48, JpegColour::Gray, Bytes(64 * 48, 90)), 8, 6},
        {"PNG within the budget", EncodePng(png), 40, 30},
        {"flat PNG of 16 megapixels in a few kilobytes", EncodePng(flat), 0, 0},
        {"RLE8 BMP of 4 megapixels", EmptyRle8Bmp(2000, 2000), 2000, 2000},
        {"RLE8 BMP claiming 268 megapixels", EmptyRle8Bmp(16384, 16384), 0, 0},
        {"GIF claiming 268 megapixels", GifClaiming(16383, 16383, 25500), 0, 0},
    };
    for (const Case& c : cases) {
        for (const char* name : {"picture.pdb", "picture.png", "picture.jpg"}) {
            SCOPED_TRACE(std::string(c.name) + " as " + name);
            const std::string path = dir.Path(name);
            WriteBytes(path, c.bytes);
            CImageObject picture;
            EXPECT_EQ(LoadFile(path, kFileTypeNone, LoadRequest{8, 6}, picture),
                      c.width > 0 ? ReadResult::kRead : ReadResult::kFailed);
            EXPECT_EQ(picture.GetWidth(), c.width);
            EXPECT_EQ(picture.GetHeight(), c.height);
            EXPECT_EQ(picture.IsValid(), c.width > 0 ? 1 : 0);
        }
    }
}

// Limits are the caller's: a picture beyond them is refused by the load from its header and
// by each format's reader alone (as the fuzz targets read), and the same file reads within
// the programs' own.
TEST(PictureLoad, APictureBeyondTheCallersLimitsIsRefused)
{
    const TempDir dir;
    CImageObject gray;
    gray.Create(64, 48, 8, 4);
    const Bytes record = BuildImageRecord(gray, Depth::kGray4, Compression::kRle, "limits");
    struct Case { const char* name; Bytes bytes; };
    const std::vector<Case> cases = {
        {"p.bmp", MakeBmp24(64, 48, [](int x, int y) { return Rgb{std::uint8_t(x), std::uint8_t(y), 9}; })},
        {"p.png", EncodePng(GrayPng(64, 48))},
        {"p.jpg", EncodeJpeg(64, 48, JpegColour::Gray, Bytes(64 * 48, 128))},
        {"p.pdb", BuildImageDatabase(record, "limits", 0)},
    };
    constexpr DecodeLimits kSmall{64 * 48 - 1, std::int64_t{1} << 20};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        WriteBytes(path, c.bytes);
        CImageObject within;
        EXPECT_EQ(LoadPicture(path, kFileTypeNone, within), ReadResult::kRead);
        CPictureSource source(path);
        CImageObject beyond;
        EXPECT_EQ(LoadPicture(source, kFileTypeNone, LoadRequest{}, beyond, kSmall), ReadResult::kFailed);
        EXPECT_EQ(beyond.IsValid(), 0);
        // The reader itself, with nothing in front of it.
        const PictureFormat* format =
            FormatOfType(TypeFromSignature(source.Head().data(), source.Head().size(), source.Size()));
        ASSERT_NE(format, nullptr);
        CImageObject direct;
        EXPECT_EQ(format->decode(source, PictureInfo{}, LoadRequest{}, kSmall, direct), ReadResult::kFailed);
        EXPECT_EQ(direct.IsValid(), 0);
    }
}

namespace {

void PutBig32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendPngChunk(Bytes& out, const char* type, const Bytes& data)
{
    PutBig32(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBig32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// Filtered bytes of a width x height picture of `channels` 8-bit samples: one filter byte
// a row, in each of the seven passes when interlaced.
std::size_t PngRawBytes(int width, int height, int channels, bool interlaced)
{
    if (!interlaced)
        return static_cast<std::size_t>(height) * (1 + static_cast<std::size_t>(width) * channels);
    constexpr int kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    constexpr int kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    std::size_t total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const int columns = width > kStart[pass][0] ? (width - kStart[pass][0] + kStep[pass][0] - 1) / kStep[pass][0] : 0;
        const int rows = height > kStart[pass][1] ? (height - kStart[pass][1] + kStep[pass][1] - 1) / kStep[pass][1] : 0;
        if (columns > 0 && rows > 0)
            total += static_cast<std::size_t>(rows) * (1 + static_cast<std::size_t>(columns) * channels);
    }
    return total;
}

// A black PNG of width x height, gray (colour type 0) or RGB (2), written here with zlib
// so that large sides cost no samples in memory; `before` goes between IHDR and IDAT,
// `after` between IDAT and IEND.
Bytes FlatPng(int width, int height, int colorType, bool interlaced, const Bytes& before = {}, const Bytes& after = {})
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutBig32(ihdr, static_cast<std::uint32_t>(width));
    PutBig32(ihdr, static_cast<std::uint32_t>(height));
    ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(colorType), 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    AppendPngChunk(out, "IHDR", ihdr);
    out.insert(out.end(), before.begin(), before.end());
    const Bytes raw(PngRawBytes(width, height, colorType == 2 ? 3 : 1, interlaced), 0);
    Bytes packed(compressBound(static_cast<uLong>(raw.size())));
    uLongf packedBytes = static_cast<uLongf>(packed.size());
    EXPECT_EQ(compress2(packed.data(), &packedBytes, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    packed.resize(packedBytes);
    AppendPngChunk(out, "IDAT", packed);
    out.insert(out.end(), after.begin(), after.end());
    AppendPngChunk(out, "IEND", {});
    return out;
}

Bytes PngChunk(const char* type, const Bytes& data)
{
    Bytes out;
    AppendPngChunk(out, type, data);
    return out;
}

// A GIF of width x height whose first image is interlaced or not, without image data:
// enough for its header, which is all a budget reads.
Bytes GifHeaderOnly(int width, int height, bool interlaced, const Bytes& beforeImage = {})
{
    const auto lo = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
    const auto hi = [](int v) { return static_cast<std::uint8_t>(v >> 8); };
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', lo(width), hi(width), lo(height), hi(height), 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF};
    out.insert(out.end(), beforeImage.begin(), beforeImage.end());
    out.insert(out.end(), {0x2C, 0, 0, 0, 0, lo(width), hi(width), lo(height), hi(height),
                           static_cast<std::uint8_t>(interlaced ? 0x40 : 0), 2, 2, 0x44, 1, 0, 0x3B});
    return out;
}

// GIF comment blocks of `blocks` full sub-blocks: bytes that carry no picture.
Bytes GifComment(int blocks)
{
    Bytes out = {0x21, 0xFE};
    for (int i = 0; i < blocks; ++i) {
        out.push_back(255);
        out.insert(out.end(), 255, 'c');
    }
    out.push_back(0);
    return out;
}

// A JPEG with a comment segment of `bytes` after its start marker.
Bytes WithJpegComment(Bytes jpeg, int bytes)
{
    Bytes comment = {0xFF, 0xFE, static_cast<std::uint8_t>((bytes + 2) >> 8), static_cast<std::uint8_t>((bytes + 2) & 0xFF)};
    comment.insert(comment.end(), static_cast<std::size_t>(bytes), 'c');
    jpeg.insert(jpeg.begin() + 2, comment.begin(), comment.end());
    return jpeg;
}

SourceHeader HeaderOfFile(const TempDir& dir, const std::string& name, const Bytes& bytes)
{
    const std::string path = dir.Path(name);
    WriteBytes(path, bytes);
    CPictureSource source(path);
    return ReadSourceHeader(source, kFileTypeNone);
}

}  // namespace

// A reduced load is held to what its decode will hold, not to its pixels alone: rows that
// stream from an upright picture cost two rows, while an interlaced PNG or GIF, a picture to
// be turned upright and a progressive JPEG's coefficients are held whole. Within a store of
// 1 MiB, the same sides load one way and are refused the other, from the header, before a
// store of their size is made.
TEST(LoadBudget, AReducedLoadCountsWhatItsDecodeHolds)
{
    const TempDir dir;
    constexpr DecodeLimits kOneMebibyte{kMaxImagePixels, std::int64_t{1} << 20, kMaxImagePixels};
    const Bytes flatRgb(std::size_t{800} * 800 * 3, 60);
    struct Case {
        const char* name;
        Bytes bytes;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"upright PNG, rows streamed", FlatPng(640, 640, 2, false), true},
        {"interlaced PNG, held whole", FlatPng(640, 640, 2, true), false},
        {"PNG turned by its eXIf, held whole", FlatPng(640, 640, 2, false, PngChunk("eXIf", ExifWithOrientation(6))), false},
        {"baseline JPEG, decoded scaled", EncodeJpeg(800, 800, JpegColour::YCbCr, flatRgb), true},
        {"progressive JPEG, its coefficients held", EncodeJpeg(800, 800, JpegColour::YCbCr, flatRgb, {.progressive = true}), false},
        {"GIF, rows streamed", GifHeaderOnly(1100, 1000, false), true},
        {"interlaced GIF, held whole", GifHeaderOnly(1100, 1000, true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Any name of a readable type: the content chooses the reader.
        const std::string path = dir.Path("picture.png");
        WriteBytes(path, c.bytes);
        CPictureSource source(path);
        const SourceHeader header = ReadSourceHeader(source, kFileTypeNone);
        ASSERT_TRUE(header.read);
        EXPECT_EQ(FittedLoadAffords(header, 160, 160, kOneMebibyte), c.loads ? 1 : 0);
        // The programs' own limits take every one of them.
        EXPECT_EQ(FittedLoadAffords(header, 160, 160, DecodeLimits{}), 1);
        CImageObject fitted;
        const int made = LoadFittedPicture(source, header, 160, 160, fitted, kOneMebibyte);
        // A header-only GIF has no pixels to make a picture of; what counts is the refusal.
        if (!c.loads || c.bytes[0] != 'G') {
            EXPECT_EQ(made, c.loads ? 1 : 0);
        }
        if (!c.loads) {
            EXPECT_EQ(fitted.IsValid(), 0);
        }
    }
}

// Decoders whose library cannot reduce (HEIF) are counted by what they hold, a few bytes a
// pixel, and the pixels a decode works through are earned by the bytes of picture data: a
// phone photo's size in a few kilobytes is refused for a fit and the thumbnailer, the same
// sides in megabytes of data are fitted, and at the original size the picture is the
// result and its data earn it more.
TEST(LoadBudget, EveryReaderIsCountedHeifIncluded)
{
    const DecodeLimits thumbnail{kMaxImagePixels, kThumbnailMaxStoreBytes, kThumbnailMaxPixels};
    struct Case {
        const char* name;
        int type;
        int width, height;
        std::int64_t dataBytes;
        bool fitted, thumbnailed, whole;
    };
    const std::vector<Case> cases = {
        {"HEIC of a phone photo's size in 3 KB", kFileTypeHeif, 4032, 3024, 3261, false, false, true},
        {"HEIC phone photo", kFileTypeHeif, 4032, 3024, 2 << 20, true, false, true},
        {"small HEIC", kFileTypeHeif, 1024, 768, 40000, true, true, true},
        {"AVIF claiming 8192 x 8192 in 1 KB", kFileTypeHeif, 8192, 8192, 1016, false, false, false},
        {"lossless WebP claiming 16383 x 16383", kFileTypeWebp, 16383, 16383, 40, false, false, false},
        {"PNG of 268 megapixels in 1 MiB of data", kFileTypePng, 16384, 16384, 1 << 20, true, false, true},
        {"PNG of 12 megapixels", kFileTypePng, 4000, 3000, 5 << 20, true, true, true},
        {"image database claiming 128 megapixels", kFileTypePdb, 65520, 2048, 262000, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureInfo info;
        info.width = c.width;
        info.height = c.height;
        info.depth = 24;
        info.lossless = c.type == kFileTypeWebp;
        info.dataBytes = c.dataBytes;
        EXPECT_EQ(LoadAffords(c.type, info, 160, 120, true), c.fitted ? 1 : 0);
        EXPECT_EQ(LoadAffords(c.type, info, 160, 120, true, thumbnail), c.thumbnailed ? 1 : 0);
        EXPECT_EQ(LoadAffords(c.type, info, 0, 0, false), c.whole ? 1 : 0);
    }
}

// Only the bytes that carry the picture earn it anything: private chunks, comments and
// bytes after the pixels leave a header's count of picture data as it was.
TEST(LoadBudget, PaddingAFileEarnsNothing)
{
    const TempDir dir;
    const Bytes padding(64 * 1024, 'p');
    const Bytes jpeg = EncodeJpeg(64, 48, JpegColour::Gray, Bytes(64 * 48, 90));
    Bytes bmp = MakeBmp24(16, 16, [](int x, int y) { return Rgb{std::uint8_t(x), std::uint8_t(y), 7}; });
    Bytes paddedBmp = bmp;
    paddedBmp.insert(paddedBmp.end(), padding.begin(), padding.end());
    struct Case {
        const char* name;
        Bytes plain, padded;
    };
    const std::vector<Case> cases = {
        {"PNG with a private chunk", FlatPng(300, 200, 0, false),
         FlatPng(300, 200, 0, false, PngChunk("prVt", padding), PngChunk("prVt", padding))},
        {"GIF with comments", GifHeaderOnly(300, 200, false), GifHeaderOnly(300, 200, false, GifComment(250))},
        {"JPEG with a comment", jpeg, WithJpegComment(jpeg, 60000)},
        {"BMP with bytes after its rows", bmp, paddedBmp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.padded.size(), c.plain.size() + 50000);
        const SourceHeader plain = HeaderOfFile(dir, "plain.png", c.plain);
        const SourceHeader padded = HeaderOfFile(dir, "padded.png", c.padded);
        ASSERT_TRUE(plain.read);
        ASSERT_TRUE(padded.read);
        EXPECT_GE(plain.info.dataBytes, 0);
        EXPECT_EQ(padded.info.dataBytes, plain.info.dataBytes);
    }
}

// The file is read twice, once for the header that the limits and the budget are checked
// against and once to decode it, and may be rewritten in between: the decoder decodes the
// picture the checked header described, or none. Each file here is replaced in place
// (the same open file) by one whose header says otherwise.
TEST(PictureLoad, DecodesOnlyTheHeaderThatWasChecked)
{
    const TempDir dir;
    Bytes wideGif = kOnePixelGif;
    wideGif[24] = 2;  // the image descriptor's width
    struct Case {
        const char* name;
        Bytes checked, decoded;
    };
    const std::vector<Case> cases = {
        {"PNG, taller", FlatPng(64, 64, 0, false), FlatPng(64, 96, 0, false)},
        {"PNG, now in colour", FlatPng(64, 64, 0, false), FlatPng(64, 64, 2, false)},
        {"PNG, now interlaced", FlatPng(64, 64, 0, false), FlatPng(64, 64, 0, true)},
        {"BMP, taller", MakeBmp24(8, 8, [](int, int) { return Rgb{1, 2, 3}; }),
         MakeBmp24(8, 12, [](int, int) { return Rgb{1, 2, 3}; })},
        {"JPEG, taller", EncodeJpeg(16, 16, JpegColour::Gray, Bytes(256, 90)),
         EncodeJpeg(16, 24, JpegColour::Gray, Bytes(384, 90))},
        {"GIF, wider", kOnePixelGif, wideGif},
    };
    for (const Case& c : cases) {
        for (const bool fitted : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fitted ? ", fitted" : ", whole"));
            const std::string path = dir.Path("rewritten.png");
            WriteBytes(path, c.checked);
            CPictureSource source(path);
            const SourceHeader header = ReadSourceHeader(source, kFileTypeNone);
            ASSERT_TRUE(header.read);
            // The control: unchanged, the file loads.
            CImageObject same;
            ASSERT_NE(LoadPicture(source, header, LoadRequest{}, same), ReadResult::kFailed);
            WriteBytes(path, c.decoded);
            ASSERT_EQ(source.Size(), static_cast<std::int64_t>(c.checked.size()));
            CImageObject picture;
            if (fitted) {
                EXPECT_EQ(LoadFittedPicture(source, header, 8, 8, picture), 0);
            } else {
                EXPECT_EQ(LoadPicture(source, header, LoadRequest{}, picture), ReadResult::kFailed);
            }
            EXPECT_EQ(picture.IsValid(), 0);
        }
    }
}

// The same race as it happens: another process rewrites a PNG's IHDR between 64 x 64 and
// 64 x 96 while loads run. Whatever the timing, a load gives the picture of the header it
// checked (in part, when the data are the other picture's) or refuses it.
TEST(PictureLoad, AHeaderRewrittenDuringLoadsIsDecodedAsCheckedOrRefused)
{
    const TempDir dir;
    const std::string path = dir.Path("raced.png");
    const Bytes small = FlatPng(64, 64, 0, false);
    const Bytes tall = FlatPng(64, 96, 0, false);
    WriteBytes(path, small);
    // IHDR's data and CRC, at bytes 16 to 32 of either file.
    const Bytes smallHeader(small.begin() + 16, small.begin() + 33);
    const Bytes tallHeader(tall.begin() + 16, tall.begin() + 33);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        for (int i = 0; !stop.load(); ++i) {
            const Bytes& header = (i % 2 == 0) ? tallHeader : smallHeader;
            ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 16), static_cast<ssize_t>(header.size()));
        }
        ::close(fd);
    });
    int loaded = 0;
    for (int i = 0; i < 400; ++i) {
        CPictureSource source(path);
        const SourceHeader header = ReadSourceHeader(source, kFileTypeNone);
        if (!header.read)
            continue;
        CImageObject picture;
        if (LoadPicture(source, header, LoadRequest{}, picture) == ReadResult::kFailed)
            continue;
        ++loaded;
        EXPECT_EQ(picture.GetWidth(), header.info.width);
        EXPECT_EQ(picture.GetHeight(), header.info.height);
    }
    stop = true;
    writer.join();
    // Loads that raced no rewrite still load.
    EXPECT_GT(loaded, 0);
}
