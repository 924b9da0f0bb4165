#include "image/file_signature.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/convert_options.h"
#include "convert/database_decoder.h"
#include "convert/image_record.h"
#include "convert/palm_database.h"
#include "convert/extension.h"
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

// A database header whose title is `title` and whose type is `type`: one record, at byte
// 88, as far as its first entry and the two bytes after the list.
Bytes DatabaseHead(const std::string& title, const std::string& type)
{
    Bytes out(88, 0);
    const std::string creator = "ImgX";
    std::copy(title.begin(), title.end(), out.begin());
    std::copy(type.begin(), type.end(), out.begin() + 60);
    std::copy(creator.begin(), creator.end(), out.begin() + 64);
    out[77] = 1;
    out[81] = 88;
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
            EXPECT_EQ(ChooseReadType(dir.Path(name), TypeFromExtension(FindExtension(name))), kFileTypePdb) << name;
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

// The choice opens the path once, without waiting, and looks only into a regular file: a
// FIFO (with or without a writer, or behind a symbolic link, as a link switched to one
// would be) or a device is neither waited on nor read, so its bytes stay for its reader.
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
        std::thread([&chosen, path] { chosen.set_value(ChooseReadType(path, kFileTypePng)); }).detach();
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(answer.get(), kFileTypePng);
    }
    Bytes left(jpeg.size() + 1);
    EXPECT_EQ(read(reader, left.data(), left.size()), static_cast<ssize_t>(jpeg.size()));
    left.resize(jpeg.size());
    EXPECT_EQ(left, jpeg);
    close(writer);
    close(reader);
}
