#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"
#include "support/fixtures/image_writers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutBig32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendChunk(Bytes& out, const char* type, const Bytes& data)
{
    PutBig32(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBig32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// A black 8-bit PNG, gray (colour type 0) or RGB (2), made with zlib so that its sides cost
// no samples here, then padded with a private chunk to 1 MiB, which earned a budget that
// grew with the file's size hundreds of megapixels. `exif` goes before the image data.
Bytes PaddedFlatPng(int width, int height, int colorType, bool interlaced, const Bytes& exif = {})
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutBig32(ihdr, static_cast<std::uint32_t>(width));
    PutBig32(ihdr, static_cast<std::uint32_t>(height));
    ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(colorType), 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    AppendChunk(out, "IHDR", ihdr);
    if (!exif.empty())
        AppendChunk(out, "eXIf", exif);
    // Rows of zeros, filter bytes included; an interlaced file's passes take fewer bytes
    // than this, and the rest are never inflated.
    const std::size_t rowBytes = 1 + static_cast<std::size_t>(width) * (colorType == 2 ? 3 : 1);
    const Bytes raw(rowBytes * static_cast<std::size_t>(height) * (interlaced ? 2 : 1), 0);
    Bytes packed(compressBound(static_cast<uLong>(raw.size())));
    uLongf packedBytes = static_cast<uLongf>(packed.size());
    EXPECT_EQ(compress2(packed.data(), &packedBytes, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    packed.resize(packedBytes);
    AppendChunk(out, "IDAT", packed);
    AppendChunk(out, "prVt", Bytes((std::size_t{1} << 20) - out.size() - 24, 0x70));
    AppendChunk(out, "IEND", {});
    return out;
}

std::uint8_t Scene(int x, int y)
{
    return static_cast<std::uint8_t>((x * 9 + y * 5) % 256);
}

struct Png {
    bool read = false;
    int width = 0;
    int height = 0;
    bool storedColor = false;
    Bytes pixels;  // in the format asked for
};

Png ReadPng(const std::string& path, png_uint_32 format)
{
    Png result;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return result;
    result.storedColor = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    image.format = format;
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    result.pixels.resize(PNG_IMAGE_SIZE(image));
    result.read = png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr) != 0;
    return result;
}

// A 19 x 7 gray scene converted to a database at `depth` (padded 32, 24 or 20 wide).
std::string ConvertScene(const TempDir& dir, const std::string& depth, const std::string& compression)
{
    const std::string input = dir.Path("scene.bmp");
    const std::string output = dir.Path("scene-" + depth + "-" + compression + ".pdb");
    WriteBytes(input, GrayBmp(19, 7, Scene));
    const CliResult run = RunCli({"convert", "--depth", depth, "--compression", compression, "-o", output, input});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return output;
}

}  // namespace

// A thumbnail large enough to hold the picture is the picture itself, so a database's
// thumbnail at its own size shows exactly what decode renders, for every depth and
// compression.
TEST(ThumbnailCommand, DatabaseAtItsOwnSizeIsWhatDecodeRenders)
{
    const TempDir dir;
    for (const char* depth : {"bw", "gray4", "gray16"}) {
        for (const char* compression : {"none", "rle", "lz77"}) {
            SCOPED_TRACE(testing::Message() << depth << " " << compression);
            const std::string pdb = ConvertScene(dir, depth, compression);
            const std::string decoded = dir.Path("decoded.png");
            const std::string thumbnail = dir.Path("thumbnail.png");
            ASSERT_EQ(RunCli({"decode", pdb, "-o", decoded}).exitCode, 0);
            const CliResult run = RunCli({"thumbnail", "-s", "4096", pdb, thumbnail});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.out, pdb + " -> " + thumbnail + "\n");
            const Png expected = ReadPng(decoded, PNG_FORMAT_GRAY);
            const Png got = ReadPng(thumbnail, PNG_FORMAT_GRAY);
            ASSERT_TRUE(expected.read && got.read);
            EXPECT_FALSE(got.storedColor);
            EXPECT_EQ(got.width, expected.width);
            EXPECT_EQ(got.height, 7);
            EXPECT_EQ(got.pixels, expected.pixels);
        }
    }
}

TEST(ThumbnailCommand, FitsIntoTheBoxWithoutEnlarging)
{
    const TempDir dir;
    const std::string pdb = ConvertScene(dir, "gray16", "lz77");  // 20 x 7
    const std::string colour = dir.Path("colour.bmp");
    WriteBytes(colour, MakeBmp24(40, 10, [](int x, int y) {
                   return Rgb{static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y * 20), 200};
               }));
    // A database without its extension, as a file manager that knows it by content passes it.
    const std::string bare = dir.Path("no-extension");
    std::filesystem::copy_file(pdb, bare);
    struct Case { const char* name; std::string input; const char* size; int width, height; bool colour; };
    const Case cases[] = {
        {"database shrunk", pdb, "10", 10, 4, false},
        {"database kept at its size", pdb, "128", 20, 7, false},
        {"database by content", bare, "10", 10, 4, false},
        {"colour picture in colour", colour, "20", 20, 5, true},
        {"one pixel box", colour, "1", 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = dir.Path("thumb.png");
        const CliResult run = RunCli({"thumbnail", "--size", c.size, c.input, output});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Png png = ReadPng(output, PNG_FORMAT_RGB);
        ASSERT_TRUE(png.read);
        EXPECT_EQ(png.width, c.width);
        EXPECT_EQ(png.height, c.height);
        EXPECT_EQ(png.storedColor, c.colour);
    }
    // The colour survives the shrink: the right edge is red, the left has none.
    const std::string output = dir.Path("colour.png");
    ASSERT_EQ(RunCli({"thumbnail", "-s", "20", colour, output}).exitCode, 0);
    const Png png = ReadPng(output, PNG_FORMAT_RGB);
    ASSERT_TRUE(png.read);
    EXPECT_GT(png.pixels[3 * 19], 200);
    EXPECT_LT(png.pixels[0], 20);
    EXPECT_GT(png.pixels[2], 190);
}

// A database's title is its first bytes. Whatever magic number a title spells, the tool
// reads back what it wrote: thumbnail, decode and convert take the database by its header.
// A BMP whose pixels spell a database's type at byte 60 stays a BMP.
TEST(ThumbnailCommand, TitlesAndPixelsThatSpellAnotherFormatAreNoMatter)
{
    const TempDir dir;
    const std::string picture = dir.Path("scene.bmp");
    WriteBytes(picture, GrayBmp(19, 7, Scene));
    const char* titles[] = {
        "GIF89a holiday", "GIF87a", "\xC3\xBF\xC3\x98\xC3\xBF\xC3\xA0 photo",  // ÿØÿà: FF D8 FF E0 stored
        "RIFF1234WEBPVP8 ", "1234ftypheic", "abcdftypavif", "\xE2\x80\xB0PNG\r\n\x1A\n",  // ‰ is 0x89
        "BM at the sea (",
    };
    for (const char* title : titles) {
        SCOPED_TRACE(testing::PrintToString(std::string(title)));
        const std::string pdb = dir.Path("titled.pdb");
        ASSERT_EQ(RunCli({"convert", "--title", title, "-o", pdb, picture}).exitCode, 0);
        const CliResult thumbnail = RunCli({"thumbnail", "-s", "10", pdb, dir.Path("thumb.png")});
        EXPECT_EQ(thumbnail.exitCode, 0) << thumbnail.err;
        const Png png = ReadPng(dir.Path("thumb.png"), PNG_FORMAT_GRAY);
        EXPECT_TRUE(png.read);
        EXPECT_EQ(png.width, 10);
        EXPECT_FALSE(png.storedColor);
        const CliResult decode = RunCli({"decode", pdb, "-o", dir.Path("decoded.png")});
        EXPECT_EQ(decode.exitCode, 0) << decode.err;
        const CliResult again = RunCli({"convert", "-o", dir.Path("again.pdb"), pdb});
        EXPECT_EQ(again.exitCode, 0) << again.err;
    }

    // Row 0 of a 24-bit BMP starts at byte 54: its third and fourth pixels hold 60 to 67.
    Bytes spelled = MakeBmp24(8, 4, [](int x, int y) {
        return Rgb{static_cast<std::uint8_t>(x * 30), 90, static_cast<std::uint8_t>(y * 60)};
    });
    std::copy_n("vIMGImgX", 8, spelled.begin() + 60);
    for (const char* name : {"pixels.bmp", "pixels.pdb"}) {
        SCOPED_TRACE(name);
        WriteBytes(dir.Path(name), spelled);
        const CliResult run = RunCli({"thumbnail", "-s", "64", dir.Path(name), dir.Path("thumb.png")});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const Png png = ReadPng(dir.Path("thumb.png"), PNG_FORMAT_RGB);
        EXPECT_TRUE(png.read);
        EXPECT_EQ(png.width, 8);
        EXPECT_TRUE(png.storedColor);
    }
}

// A file that cannot be read gives exit status 1 and writes nothing: an earlier output
// stays as it was.
TEST(ThumbnailCommand, DamagedInputsWriteNothing)
{
    const TempDir dir;
    const Bytes good = ReadBytes(ConvertScene(dir, "gray4", "rle"));
    Bytes otherType = good;
    std::copy_n("TEXt", 4, otherType.begin() + 60);
    Bytes badDepth = good;
    badDepth[88 + 33] = 0x42;
    struct Case { const char* name; const char* file; Bytes content; const char* reason; };
    const Case cases[] = {
        {"cut short", "cut.pdb", Bytes(good.begin(), good.begin() + 100), "Damaged image record"},
        {"inside the container header", "header.pdb", Bytes(good.begin(), good.begin() + 50), "Not an image database"},
        {"another kind of database", "other.pdb", otherType, "Not an image database"},
        {"unknown depth code", "depth.pdb", badDepth, "Unsupported image record: unsupported image type 0x42"},
        {"not a picture", "noise.png", Bytes(300, 0x42), "Fail to open the input file"},
        // A PNG is decoded whole, and a few dozen bytes do not earn 16 megapixels.
        {"a PNG named .pdb claiming 16 megapixels", "claims.pdb", PngHeaderOnly(4000, 4000),
         "Fail to open the input file: too large to load"},
        {"missing", "missing.pdb", {}, "Fail to open the input file: No such file or directory"},
        // As the conversion refuses it, even a sound database: the name is what says the type.
        {"no extension and no database", "notes", Bytes(300, 0x42), "Not an image database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.Path(c.file);
        if (!c.content.empty())
            WriteBytes(input, c.content);
        const std::string fresh = dir.Path("fresh.png");
        const std::string earlier = dir.Path("earlier.png");
        WriteBytes(earlier, {1, 2, 3});
        for (const std::string& output : {fresh, earlier}) {
            const CliResult run = RunCli({"thumbnail", "-s", "64", input, output});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, input + ": " + c.reason + "\n");
        }
        EXPECT_FALSE(std::filesystem::exists(fresh));
        EXPECT_EQ(ReadBytes(earlier), (Bytes{1, 2, 3}));
    }
}

// The thumbnailer answers any file at once within its own budget: a picture whose decode
// would hold or work through more (kThumbnailMaxStoreBytes, kThumbnailMaxPixels) is
// refused from its header as too large to load, however many bytes pad the file, and
// nothing is written; the same sides stored so that the rows stream are drawn.
TEST(ThumbnailCommand, KeepsToItsBudgetWhateverTheFileEarns)
{
    const TempDir dir;
    struct Case {
        const char* name;
        Bytes content;
        bool drawn;
    };
    const std::vector<Case> cases = {
        {"4000 x 4000 colour PNG, its rows streamed", PaddedFlatPng(4000, 4000, 2, false), true},
        {"the same interlaced, held whole", PaddedFlatPng(4000, 4000, 2, true), false},
        {"the same to be turned upright, held whole", PaddedFlatPng(4000, 4000, 2, false, ExifWithOrientation(6)),
         false},
        {"6000 x 6000 gray PNG, 36 megapixels to inflate", PaddedFlatPng(6000, 6000, 0, false), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.content.size(), std::size_t{1} << 20);
        const std::string input = dir.Path("picture.png");
        WriteBytes(input, c.content);
        const std::string output = dir.Path("thumb.png");
        std::filesystem::remove(output);
        const CliResult run = RunCli({"thumbnail", "-s", "64", input, output});
        if (c.drawn) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            const Png thumbnail = ReadPng(output, PNG_FORMAT_GRAY);
            EXPECT_TRUE(thumbnail.read);
            EXPECT_EQ(thumbnail.width, 64);
            EXPECT_EQ(thumbnail.height, 64);
        } else {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, input + ": Fail to open the input file: too large to load\n");
            EXPECT_FALSE(std::filesystem::exists(output));
        }
    }
}

TEST(ThumbnailCommand, UsageErrors)
{
    const TempDir dir;
    const std::string pdb = ConvertScene(dir, "bw", "none");
    const Bytes before = ReadBytes(pdb);
    const std::string out = dir.Path("t.png");
    const std::vector<std::vector<std::string>> cases = {
        {"thumbnail", pdb, out},
        {"thumbnail", "-s", "0", pdb, out},
        {"thumbnail", "-s", "4097", pdb, out},
        {"thumbnail", "-s", "12px", pdb, out},
        {"thumbnail", "-s", "-5", pdb, out},
        {"thumbnail", "-s", "", pdb, out},
        {"thumbnail", "-s", "64", pdb},
        {"thumbnail", "-s", "64", pdb, out, dir.Path("extra.png")},
        {"thumbnail", "--colour", "-s", "64", pdb, out},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const CliResult run = RunCli(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Try 'quillmark-cli thumbnail --help'"), std::string::npos) << run.err;
    }
    // The input as the output is refused as by every command, in their words.
    const CliResult over = RunCli({"thumbnail", "-s", "64", pdb, pdb});
    EXPECT_EQ(over.exitCode, 2);
    EXPECT_EQ(over.out, "");
    EXPECT_EQ(over.err, pdb + ": The output would replace an input file\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(ReadBytes(pdb), before);
    const CliResult help = RunCli({"thumbnail", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("1 to 4096"), std::string::npos);
}
