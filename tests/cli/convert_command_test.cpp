/*
 * Drives the command-line convert command end to end. Each test writes pictures into a temporary
 * directory, runs the tool through RunCli, and checks the exit code, the stdout and stderr lines
 * and the database written, read back with ReadImageDatabase. Expected pixel levels come from
 * ExpectedValues. Whether compression was kept is judged with EncodedLength, which re-encodes the
 * stored pixels so the test measures the lengths the converter compared. Success exits 0, a
 * per-file failure exits 1 and a usage error exits 2, and failing runs must leave no output file;
 * tests that compare bytes across runs pin SOURCE_DATE_EPOCH first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"
#include "convert/encode_lz77.h"
#include "convert/encode_rle.h"
#include "convert/messages.h"
#include "convert/output_name.h"
#include "convert/version.h"
#include "support/fixtures/image_writers.h"

namespace {

// Stderr text for an input whose last extension is not one the converter reads; the refusal and
// batch tests both expect it after "input: ".
constexpr const char* kUnknownExtensionLine =
    "Fail to open the input file: unknown extension, not a picture this program reads";

using Bytes = std::vector<std::uint8_t>;

// A gradient with a few sharp steps: some settings compress it, some do not.
std::uint8_t Scene(int x, int y)
{
    // Cells of 5 by 4 pixels whose cell sum is a multiple of 7 get scattered values: at x=0, y=0
    // the cell sum is 0 and the value is 0, while x=5, y=0 falls in cell sum 1 and takes the ramp,
    // 5*6 = 30.
    if ((x / 5 + y / 4) % 7 == 0)
        return static_cast<std::uint8_t>((x * 31 + y * 17) % 256);
    // The ramp wraps through the cast, so x=43, y=0 gives 258 mod 256 = 2, a sharp step inside the
    // gradient.
    return static_cast<std::uint8_t>(x * 6 + y * 2);
}

// One level everywhere, so runs repeat across the whole picture; the tests expect RLE and LZ77 to
// shorten it.
std::uint8_t Flat(int, int)
{
    return 200;
}

// Levels without pattern: at 16 grays and no dithering neither RLE nor LZ77 shortens them.
std::uint8_t Noise(int x, int y)
{
    // Each pixel gets its own seed for widths up to 4096, then rounds of xor-shift and multiply
    // spread the bits, and the low byte of the result is the level. The same x and y always give
    // the same level, so every run sees the same picture.
    std::uint32_t state = static_cast<std::uint32_t>(y * 4096 + x) + 0x9E3779B9u;
    state = (state ^ (state >> 16)) * 0x45D9F3Bu;
    state = (state ^ (state >> 16)) * 0x45D9F3Bu;
    return static_cast<std::uint8_t>(state ^ (state >> 16));
}

// Splits text at each newline; a final newline adds no empty entry, so "a\nb\n" gives {"a", "b"},
// while "a\n\nb" keeps the empty middle line and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // For the last piece find returns npos, and substr clamps the oversized length to the end
        // of the text.
        lines.push_back(text.substr(start, end - start));
        // Without a newline the loop must jump to the end, since npos + 1 would wrap to 0 and
        // start over.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The encoded length of the packed pixels, as the converter measured it.
int EncodedLength(int compression, const ImageRecord& record)
{
    const int count = static_cast<int>(record.pixels.size());
    // One buffer sized for the larger worst case serves either encoder, so whichever is chosen has
    // room.
    Bytes out(static_cast<std::size_t>(std::max(RleWorstCaseBytes(count), Lz77WorstCaseBytes(count))));
    // Any code other than kCompressRle is encoded as LZ77, so callers rule out kCompressNone
    // before asking.
    return compression == kCompressRle ? EncodeRle(out.data(), record.pixels.data(), count)
                                       : EncodeLz77(out.data(), record.pixels.data(), count);
}

}  // namespace

TEST(ConvertCommand, DefaultsWriteBesideTheInput)
{
    const TempDir dir;
    const std::string input = dir.Path("harbour.bmp");
    WriteBytes(input, GrayBmp(40, 30, Scene));
    // No options: the output lands beside the input as a .pdb, and the database and record are
    // named after the file name without its extension.
    const CliResult run = RunCli({"convert", input});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    PalmDatabase database;
    ImageRecord record;
    ASSERT_TRUE(ReadImageDatabase(dir.Path("harbour.pdb"), database, record));
    EXPECT_EQ(database.name, "harbour");
    EXPECT_EQ(record.name, "harbour");
    EXPECT_EQ(record.header.depthCode, 0x00);  // 4 grays
    EXPECT_EQ(record.width, 40);
    // RLE is kept exactly when its encoded length is below the raw pixel byte count; the equality
    // holds both ways, so a raw record must be one RLE would not shorten.
    EXPECT_EQ(record.compression == kCompressRle,
              EncodedLength(kCompressRle, record) < static_cast<int>(record.pixels.size()));
    // These are the settings the command line applies with no options: 4 grays, error diffusion
    // and gamma 1.2. Width 40 is already a multiple of the 8-pixel padding at 2 bits per pixel.
    EXPECT_EQ(RecordValues(record, 40), ExpectedValues(40, 30, Scene, kDepthGray4, kDitherDiffusion, 1.2f));
    // RLE does not shorten this picture, and the line says so.
    EXPECT_EQ(run.out, input + " -> " + dir.Path("harbour.pdb") + StoredNote(dir.Path("harbour.pdb")) + "\n");
}

TEST(ConvertCommand, EveryDepthMethodAndCompression)
{
    const TempDir dir;
    struct Picture { const char* name; int width; int height; std::uint8_t (*gray)(int, int); };
    const Picture pictures[] = {{"scene", 37, 21, Scene}, {"flat", 48, 9, Flat}};
    // Array positions double as numeric codes: index 0, 1, 2 of depths is the depth code given to
    // ExpectedValues and 1 << depth the expected bits per pixel, and the compression index is
    // compared with record.compression, so each list must stay in this order.
    const char* depths[] = {"bw", "gray4", "gray16"};
    const char* dithers[] = {"none", "ordered", "diffusion"};
    const char* compressions[] = {"none", "rle", "lz77"};
    for (const Picture& picture : pictures) {
        const std::string input = dir.Path(std::string(picture.name) + ".bmp");
        WriteBytes(input, GrayBmp(picture.width, picture.height, picture.gray));
        // 2 pictures, 3 depths, 3 dithers and 3 compressions make 54 runs, all writing the same
        // out.pdb.
        for (int depth = 0; depth < 3; ++depth) {
            for (int dither = 0; dither < 3; ++dither) {
                // Computed once per depth and dither, outside the compression loop, because the
                // stored levels must not depend on the compression.
                const std::vector<int> expected =
                    ExpectedValues(picture.width, picture.height, picture.gray, depth, dither, 0.7f);
                for (int compression = 0; compression < 3; ++compression) {
                    SCOPED_TRACE(testing::Message() << picture.name << " " << depths[depth] << " "
                                                    << dithers[dither] << " " << compressions[compression]);
                    const std::string output = dir.Path("out.pdb");
                    const CliResult run = RunCli({"convert", "--depth", depths[depth], "--dither", dithers[dither],
                                                  "--compression", compressions[compression], "--gamma", "0.7",
                                                  "-o", output, input});
                    ASSERT_EQ(run.exitCode, 0) << run.err;
                    PalmDatabase database;
                    ImageRecord record;
                    ASSERT_TRUE(ReadImageDatabase(output, database, record));
                    // bw, gray4 and gray16 give 1, 2 and 4 bits per pixel.
                    EXPECT_EQ(record.bitsPerPixel, 1 << depth);
                    EXPECT_EQ(RecordValues(record, picture.width), expected);
                    // Encoded exactly when that made the record shorter.
                    const bool shorter = compression != kCompressNone &&
                                         EncodedLength(compression, record) < static_cast<int>(record.pixels.size());
                    EXPECT_EQ(record.compression, shorter ? compression : kCompressNone);
                    // The success line says when the compression asked for was not kept.
                    const std::string note =
                        compression != kCompressNone && !shorter ? " (stored uncompressed: smaller)" : "";
                    EXPECT_EQ(run.out, input + " -> " + output + note + "\n");
                }
            }
        }
    }
}

TEST(ConvertCommand, SuccessLineSaysWhenTheRecordIsStoredUncompressed)
{
    const TempDir dir;
    // Both pictures are written once and shared by every case below.
    WriteBytes(dir.Path("noise.bmp"), GrayBmp(64, 40, Noise));
    WriteBytes(dir.Path("flat.bmp"), GrayBmp(64, 40, Flat));
    struct Case {
        const char* picture;
        const char* compression;
        bool note;
    };
    // Noise with RLE or LZ77 must fall back to raw storage and say so; asking for none never adds
    // the note, and Flat keeps either encoding.
    const std::vector<Case> cases = {
        {"noise", "rle", true},   {"noise", "lz77", true}, {"noise", "none", false},
        {"flat", "rle", false},   {"flat", "lz77", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture << " " << c.compression);
        const std::string input = dir.Path(std::string(c.picture) + ".bmp");
        const std::string output = dir.Path(std::string(c.picture) + ".pdb");
        const CliResult run =
            RunCli({"convert", "--depth", "gray16", "--dither", "none", "--compression", c.compression, input});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, input + " -> " + output + (c.note ? " (stored uncompressed: smaller)" : "") + "\n");
        EXPECT_EQ(run.err, "");
        PalmDatabase database;
        ImageRecord record;
        ASSERT_TRUE(ReadImageDatabase(output, database, record));
        // The record is raw exactly when the note appeared or none was asked for, tying the
        // printed note to what was stored.
        EXPECT_EQ(record.compression == kCompressNone, c.note || std::string(c.compression) == "none");
    }
}

TEST(ConvertCommand, ContainerAndRecordHeaderBytes)
{
    // Pinning SOURCE_DATE_EPOCH makes the date stamps below predictable.
    const ScopedEnv epoch("SOURCE_DATE_EPOCH", "1000000000");
    const TempDir dir;
    const std::string input = dir.Path("p.bmp");
    // 21 pixels wide is not a multiple of the padding, so the stored width shows it; 300 rows need
    // two bytes.
    WriteBytes(input, GrayBmp(21, 300, Scene));
    const CliResult run = RunCli({"convert", "--title", "Sunset at sea", "--depth", "gray16", "--compression", "none", input});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Bytes file = ReadBytes(dir.Path("p.pdb"));
    // The checks reach byte 146: the 88 bytes before the record plus the first 58 bytes of the
    // record, ending with the 8 bytes read at 138.
    ASSERT_GT(file.size(), 88u + 58u);
    // text and bytes copy size bytes starting at offset at; the size check above keeps every read
    // inside the file.
    const auto text = [&](std::size_t at, std::size_t size) {
        return std::string(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + size));
    };
    const auto bytes = [&](std::size_t at, std::size_t size) {
        return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + size));
    };
    // 1000000000 + 2082844800 seconds = 0xB7C07A80.
    const Bytes date{0xB7, 0xC0, 0x7A, 0x80};
    // The 32-byte name field holds the --title text padded with zero bytes: 13 characters plus 19
    // zeros.
    EXPECT_EQ(text(0, 32), std::string("Sunset at sea") + std::string(19, '\0'));
    EXPECT_EQ(bytes(32, 4), (Bytes{0, 0, 0, 1}));
    // The same stamp appears in all three date fields.
    EXPECT_EQ(bytes(36, 4), date);
    EXPECT_EQ(bytes(40, 4), date);
    EXPECT_EQ(bytes(44, 4), date);
    EXPECT_EQ(bytes(48, 12), Bytes(12, 0));
    EXPECT_EQ(text(60, 8), "vIMGImgX");
    EXPECT_EQ(bytes(68, 10), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    // The first four bytes are the offset 88 at which the record begins, where the title is found
    // again.
    EXPECT_EQ(bytes(78, 10), (Bytes{0, 0, 0, 88, 0x40, 0x6F, 0x80, 0x00, 0, 0}));
    EXPECT_EQ(text(88, 32), std::string("Sunset at sea") + std::string(19, '\0'));
    EXPECT_EQ(file[120], 0);
    EXPECT_EQ(file[121], 0x7F);
    EXPECT_EQ(bytes(122, 16), Bytes(16, 0));
    // The last four bytes read big-endian as 24 and 300: the 21-pixel width rounded up to a
    // multiple of 4 at 4 bits per pixel, and the height.
    EXPECT_EQ(bytes(138, 8), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 24, 0x01, 0x2C}));
}

TEST(ConvertCommand, RefusedInputs)
{
    const TempDir dir;
    // One small valid BMP reused under names refused by extension alone, so those refusals cannot
    // come from the content.
    const Bytes small = GrayBmp(8, 8, Scene);
    struct Case { const char* name; const char* file; Bytes content; std::vector<std::string> options; std::string reason; };
    // Each refusal exits 1 with nothing on stdout and one stderr line "input: reason". The size
    // cases sit one step past the accepted edges: 510 rows where 509 pass, and 65521 pixels at one
    // bit per pixel, padded to 16, give 65536, one past 16 bits, while at 4 grays padding to 8
    // gives 65528. --fit none stops the picture from being fitted instead.
    const Case cases[] = {
        // The reason follows the headline on the same line.
        {"missing file", "missing.bmp", {}, {}, "Fail to open the input file: No such file or directory"},
        {"extension the dialog does not open", "picture.tif", small, {}, kUnknownExtensionLine},
        {"no extension", "picture", small, {}, kUnknownExtensionLine},
        {"last extension counts", "picture.bmp.bak", small, {}, kUnknownExtensionLine},
        {"not a picture", "noise.bmp", Bytes(300, 0x42), {}, "Fail to open the input file: not a picture"},
        // The dialog's two lines, as one line on the command line.
        {"257 x 510 pixels", "large.bmp", GrayBmp(257, 510, Flat), {"--fit", "none"},
         "File size too large. Choose a fit size, such as --fit 160x160, to convert a large picture."},
        {"padded width above 16 bits", "wide.bmp", GrayBmp(65521, 1, Flat), {"--depth", "bw", "--fit", "none"},
         "File size too large. Choose a fit size, such as --fit 160x160, to convert a large picture."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.Path(c.file);
        // Empty content means no file is created, which is how the missing-file case works.
        if (!c.content.empty())
            WriteBytes(input, c.content);
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(input);
        const CliResult run = RunCli(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, input + ": " + c.reason + "\n");
        // Whatever the reason, the derived output must not exist afterwards.
        EXPECT_FALSE(std::filesystem::exists(DeriveOutputAndTitle(input).output));
    }
}

// The extension only says that the file is a picture; its first bytes say which reader.
TEST(ConvertCommand, KnownExtensionIsReadByContent)
{
    const TempDir dir;
    // A 12 by 8 gray JPEG of uniform level 70 and a BMP of the same size are each saved under
    // other formats' extensions; all four must convert, and the stored height of 8 shows the
    // pixels were read.
    const Bytes jpeg = EncodeJpeg(12, 8, JpegColour::Gray, Bytes(96, 70));
    const Bytes bmp = GrayBmp(12, 8, Flat);
    struct Case { const char* file; Bytes content; };
    const Case cases[] = {{"photo.png", jpeg}, {"photo.gif", jpeg}, {"scan.jpg", bmp}, {"scan.webp", bmp}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string input = dir.Path(c.file);
        WriteBytes(input, c.content);
        const std::string output = DeriveOutputAndTitle(input).output;
        const CliResult run = RunCli({"convert", input});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, input + " -> " + output + StoredNote(output) + "\n");
        PalmDatabase database;
        ImageRecord record;
        ASSERT_TRUE(ReadImageDatabase(output, database, record));
        EXPECT_EQ(record.height, 8);
    }
}

// Whatever format says a pixel is transparent, it converts as paper white: stored value 0.
// The opaque right column is black, so a background of any other colour would show.
TEST(ConvertCommand, TransparentPixelsConvertAsPaperWhite)
{
    const TempDir dir;
    const int width = 3, height = 2;
    // Builds a 3 by 2 PNG whose last column holds the black pixel and every other pixel the
    // transparent one, with samples laid out for the colour type.
    const auto png = [&](int colorType, std::vector<std::uint16_t> transparentPixel, std::vector<std::uint16_t> black) {
        PngImage image;
        image.width = width;
        image.height = height;
        image.colorType = colorType;
        for (int i = 0; i < width * height; ++i) {
            const std::vector<std::uint16_t>& pixel = i % width == width - 1 ? black : transparentPixel;
            image.samples.insert(image.samples.end(), pixel.begin(), pixel.end());
        }
        return image;
    };
    // PNG colour types 6, 4, 0, 2 and 3 are RGBA, gray with alpha, gray, truecolour and palette;
    // the three without an alpha channel mark transparency with a key value or a palette alpha
    // table.
    PngImage rgba = png(6, {0, 0, 0, 0}, {0, 0, 0, 255});
    PngImage grayAlpha = png(4, {0, 0}, {0, 255});
    // Gray 7 is the key, so those pixels are transparent even though 7 is nearly black.
    PngImage grayKey = png(0, {7}, {0});
    grayKey.transparent = std::vector<std::uint16_t>{7};
    PngImage colourKey = png(2, {1, 2, 3}, {0, 0, 0});
    colourKey.transparent = std::vector<std::uint16_t>{1, 2, 3};
    PngImage palette = png(3, {1}, {0});
    // Both entries are black and only entry 1 has alpha 0, so the transparent pixels use index 1
    // and only transparency sets them apart from the black column.
    palette.palette = {{0, 0, 0}, {0, 0, 0}};
    palette.paletteAlpha = {255, 0};
    // Three by two pixels of a two-entry table, both entries black; entry 1 is transparent.
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', width, 0, height, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0,
                       0x21, 0xF9, 4, 1, 0, 0, 1, 0, 0x2C, 0, 0, 0, 0, width, 0, height, 0, 0,
                       // Codes of 3 bits, a clear code every two pixels so they stay 3 bits.
                       2, 4, 0x4C, 0x88, 0x30, 0x28, 0, 0x3B};
    struct Case { const char* file; Bytes content; };
    const Case cases[] = {
        {"rgba.png", EncodePng(rgba)},         {"gray-alpha.png", EncodePng(grayAlpha)},
        {"gray-key.png", EncodePng(grayKey)},  {"colour-key.png", EncodePng(colourKey)},
        {"palette.png", EncodePng(palette)},   {"logo.gif", gif},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string input = dir.Path(c.file);
        WriteBytes(input, c.content);
        // No dithering, so each pixel maps alone to its stored level and white stays exactly 0.
        const CliResult run = RunCli({"convert", "--dither", "none", input});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        PalmDatabase database;
        ImageRecord record;
        ASSERT_TRUE(ReadImageDatabase(DeriveOutputAndTitle(input).output, database, record));
        // Row by row at 4 grays: two transparent pixels stored as 0, then the black column as 3,
        // in both rows.
        EXPECT_EQ(RecordValues(record, width), (std::vector<int>{0, 0, 3, 0, 0, 3}));
    }
}

TEST(ConvertCommand, GammaErrorNamesTheRange)
{
    const TempDir dir;
    const std::string input = dir.Path("a.bmp");
    WriteBytes(input, GrayBmp(4, 4, Flat));
    // 2.5 lies above the range, while "1e0" and "0,5" are refused for their form alone: exponent
    // notation and a decimal comma fail even though 1 and 0.5 are in range.
    for (const char* gamma : {"2.5", "1e0", "0,5"}) {
        SCOPED_TRACE(gamma);
        const CliResult run = RunCli({"convert", "--gamma", gamma, input});
        // Usage errors exit 2, unlike per-file failures, which exit 1.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(std::string("invalid value '") + gamma + "' for --gamma (a decimal from 0.2 to 2.0)"),
                  std::string::npos)
            << run.err;
    }
}

TEST(ConvertCommand, AcceptedEdges)
{
    const TempDir dir;
    struct Case { const char* name; const char* file; Bytes content; std::vector<std::string> options; };
    // Each case is the accepted side of a refusal tested elsewhere: 509 rows against 510, 65521
    // pixels at 4 grays against the same at bw, gamma at both ends of 0.2 to 2.0, and a
    // 63-character title against 64. "--gamma=2.0" also covers the joined option form, and
    // LOUD.BMP shows that extensions match regardless of case.
    const Case cases[] = {
        {"257 x 509 pixels", "largest.bmp", GrayBmp(257, 509, Flat), {}},
        {"65521 pixels wide at 4 grays", "wide.bmp", GrayBmp(65521, 1, Flat), {}},
        {"extension in capitals", "LOUD.BMP", GrayBmp(5, 5, Scene), {}},
        {"lowest gamma", "g1.bmp", GrayBmp(5, 5, Scene), {"--gamma", "0.2"}},
        {"highest gamma", "g2.bmp", GrayBmp(5, 5, Scene), {"--gamma=2.0"}},
        {"title of 63 characters", "t.bmp", GrayBmp(5, 5, Scene), {"--title", std::string(63, 'n')}},
        {"file name of 70 characters", "a-file-name-that-runs-on-and-on-well-past-sixty-three-characters-xx.bmp",
         GrayBmp(5, 5, Scene), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.Path(c.file);
        WriteBytes(input, c.content);
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(input);
        const CliResult run = RunCli(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        PalmDatabase database;
        ImageRecord record;
        ASSERT_TRUE(ReadImageDatabase(DeriveOutputAndTitle(input).output, database, record));
        const std::string title = DeriveOutputAndTitle(input).title;
        // Only runs without options keep the derived title; the record name is that title cut to
        // 32 characters, which the 70-character file name exercises.
        if (c.options.empty()) {
            EXPECT_EQ(record.name, title.substr(0, 32));
        }
    }
}

// A value outside a list is refused with the values the list holds, so the next try can
// be right.
TEST(ConvertCommand, ListOptionsNameTheirValuesWhenRefused)
{
    const TempDir dir;
    const std::string a = dir.Path("a.bmp");
    WriteBytes(a, GrayBmp(4, 4, Scene));
    struct Case { const char* option; const char* value; const char* accepted; };
    // Each list is quoted whole and in order, including auto for --dither.
    const Case cases[] = {
        {"--depth", "16", "(one of bw, gray4, gray16)"},
        {"--dither", "floyd", "(one of none, ordered, diffusion, auto)"},
        {"--compression", "zip", "(one of none, rle, lz77)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const CliResult run = RunCli({"convert", c.option, c.value, a});
        // Exit 2, and stderr must contain the value given, the option and the full list it
        // accepts.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(std::string("invalid value '") + c.value + "' for " + c.option + " " + c.accepted),
                  std::string::npos)
            << run.err;
    }
}

TEST(ConvertCommand, UsageErrors)
{
    const TempDir dir;
    const std::string a = dir.Path("a.bmp");
    const std::string b = dir.Path("b.bmp");
    WriteBytes(a, GrayBmp(4, 4, Scene));
    WriteBytes(b, GrayBmp(4, 4, Scene));
    WriteBytes(dir.Path("a.png"), Bytes{1});
    // One usage error each: no input, -o with two inputs, a 64-character title, bad list values,
    // gamma just outside 0.2 to 2.0 or in refused forms, a zero or non-numeric job count, an
    // unknown option, an option missing its value after the input, a value given to --help, the
    // same input twice, no arguments at all and an unknown command.
    const std::vector<std::vector<std::string>> cases = {
        {"convert"},
        {"convert", "-o", dir.Path("x.pdb"), a, b},
        {"convert", "--title", std::string(64, 't'), a},
        {"convert", "--depth", "gray8", a},
        {"convert", "--dither", "random", a},
        {"convert", "--compression", "zip", a},
        {"convert", "--gamma", "0.19", a},
        {"convert", "--gamma", "2.01", a},
        {"convert", "--gamma", "1,2", a},
        {"convert", "--gamma", "1.2x", a},
        {"convert", "--gamma", "nan", a},
        {"convert", "--gamma", "1e0", a},
        {"convert", "--jobs", "0", a},
        {"convert", "-j", "many", a},
        {"convert", "--colour", a},
        {"convert", a, "--depth"},
        {"convert", "--help=yes", a},
        {"convert", a, a},
        {},
        {"transmogrify", a},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string shown;
        // The joined arguments name the failing case in the trace.
        for (const std::string& arg : args)
            shown += arg + " ";
        SCOPED_TRACE(shown);
        const CliResult run = RunCli(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err, "");
        // Neither the default nor the -o output may be written by a run that fails on its
        // arguments.
        EXPECT_FALSE(std::filesystem::exists(dir.Path("a.pdb")));
        EXPECT_FALSE(std::filesystem::exists(dir.Path("x.pdb")));
    }
}

TEST(ConvertCommand, BatchReportsEachFailureInInputOrder)
{
    const TempDir dir;
    // Two of the five fail for different reasons, a missing file and a .txt name, placed between
    // successes so the order of both streams can be checked while three jobs run.
    const std::vector<std::string> inputs = {dir.Path("one.bmp"), dir.Path("missing.bmp"), dir.Path("two.bmp"),
                                             dir.Path("notes.txt"), dir.Path("three.bmp")};
    for (const std::string& input : {inputs[0], inputs[2], inputs[4]})
        WriteBytes(input, GrayBmp(30, 20, Scene));
    WriteBytes(inputs[3], Bytes{'h', 'i'});
    std::vector<std::string> args = {"convert", "-j", "3"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const CliResult run = RunCli(args);
    // One failed file makes the whole batch exit 1, yet the other three still convert.
    EXPECT_EQ(run.exitCode, 1);
    // Successes on stdout and failures on stderr each keep input order, even with three jobs.
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{inputs[0] + " -> " + dir.Path("one.pdb") + StoredNote(dir.Path("one.pdb")),
                                        inputs[2] + " -> " + dir.Path("two.pdb") + StoredNote(dir.Path("two.pdb")),
                                        inputs[4] + " -> " + dir.Path("three.pdb") +
                                            StoredNote(dir.Path("three.pdb"))}));
    EXPECT_EQ(Lines(run.err),
              (std::vector<std::string>{inputs[1] + ": Fail to open the input file: No such file or directory",
                                        inputs[3] + ": " + kUnknownExtensionLine}));
}

TEST(ConvertCommand, ParallelRunsWriteWhatASerialRunWrites)
{
    // Both runs see the same epoch, so their databases can be compared byte for byte.
    const ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
    const TempDir serial;
    const TempDir parallel;
    std::vector<std::string> serialArgs = {"convert", "-j", "1", "--compression", "lz77"};
    // -j 1 and --jobs=4 also cover the separate and the joined option forms.
    std::vector<std::string> parallelArgs = {"convert", "--jobs=4", "--compression", "lz77"};
    for (int i = 0; i < 8; ++i) {
        const std::string name = "p" + std::to_string(i) + ".bmp";
        // Sizes grow from 50 x 40 to 99 x 47 and levels shift by i * 29, wrapping in 8 bits, so no
        // two pictures are alike.
        const Bytes picture = GrayBmp(50 + i * 7, 40 + i, [i](int x, int y) { return static_cast<std::uint8_t>(Scene(x, y) + i * 29); });
        WriteBytes(serial.Path(name), picture);
        WriteBytes(parallel.Path(name), picture);
        serialArgs.push_back(serial.Path(name));
        parallelArgs.push_back(parallel.Path(name));
    }
    const CliResult one = RunCli(serialArgs);
    const CliResult four = RunCli(parallelArgs);
    ASSERT_EQ(one.exitCode, 0) << one.err;
    ASSERT_EQ(four.exitCode, 0) << four.err;
    EXPECT_EQ(Lines(four.out).size(), 8u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const std::string name = "p" + std::to_string(i) + ".pdb";
        EXPECT_EQ(ReadBytes(parallel.Path(name)), ReadBytes(serial.Path(name)));
        // No line carries a stored note, so LZ77 was kept for all eight, and lines come in input
        // order.
        EXPECT_EQ(Lines(four.out)[static_cast<std::size_t>(i)], parallel.Path("p" + std::to_string(i) + ".bmp") + " -> " + parallel.Path(name));
    }
}

TEST(ConvertCommand, WriteFailureLeavesWhatWasThere)
{
    const TempDir dir;
    const std::string input = dir.Path("in.bmp");
    WriteBytes(input, GrayBmp(10, 10, Scene));
    // plain is a regular file, so a path under it fails with "Not a directory"; taken.pdb is a
    // directory, so writing it fails with "Is a directory". Both exit 1.
    WriteBytes(dir.Path("plain"), Bytes{7, 7});
    std::filesystem::create_directory(dir.Path("taken.pdb"));
    // The system's reason follows on the same line.
    struct Case { std::string output; const char* reason; };
    for (const Case& c : {Case{dir.Path("plain/out.pdb"), "Not a directory"}, Case{dir.Path("taken.pdb"), "Is a directory"}}) {
        SCOPED_TRACE(c.output);
        const CliResult run = RunCli({"convert", "-o", c.output, input});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, c.output + ": Fail to write the output file: " + c.reason + "\n");
    }
    // Neither failed write changed its target, and the listing below must show no entries beyond
    // the three made here.
    EXPECT_EQ(ReadBytes(dir.Path("plain")), (Bytes{7, 7}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path("taken.pdb")));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Root()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"in.bmp", "plain", "taken.pdb"}));
}

TEST(ConvertCommand, RefusesASourceDateEpochTheDatabaseCannotHold)
{
    const TempDir dir;
    const std::string input = dir.Path("when.bmp");
    WriteBytes(input, GrayBmp(8, 4, [](int x, int y) { return static_cast<std::uint8_t>(x * 30 + y); }));
    struct Case { const char* value; const char* reason; };
    // Out-of-range and non-numeric values are usage errors, exit 2, and no file is written. The
    // top 2212122495 plus the 2082844800 offset used in the header test gives 4294967295, the
    // largest unsigned 32-bit value.
    const Case cases[] = {
        {"99999999999", "SOURCE_DATE_EPOCH '99999999999' is outside the dates a database can hold (0 to 2212122495)"},
        {"-3000000000", "SOURCE_DATE_EPOCH '-3000000000' is outside the dates a database can hold (0 to 2212122495)"},
        {"tomorrow", "SOURCE_DATE_EPOCH 'tomorrow' is not a whole number of seconds since 1970"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const ScopedEnv epoch("SOURCE_DATE_EPOCH", c.value);
        const CliResult run = RunCli({"convert", input});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.Path("when.pdb")));
    }
    // The top of the range itself is accepted.
    const ScopedEnv epoch("SOURCE_DATE_EPOCH", "2212122495");
    EXPECT_EQ(RunCli({"convert", input}).exitCode, 0);
}

TEST(CommandLine, VersionIsTheProjectVersion)
{
    const CliResult result = RunCli({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    // The version line is the program name, kQuillmarkVersion and a newline, with nothing on
    // stderr.
    EXPECT_EQ(result.out, std::string("quillmark-cli ") + kQuillmarkVersion + "\n");
    EXPECT_TRUE(result.err.empty());
}

// An image database is an input picture too: converted again to another depth and
// compression it keeps its size, and its default output (itself) is refused.
TEST(ConvertCommand, ConvertsADatabaseAgain)
{
    const TempDir dir;
    const std::string bmp = dir.Path("quay.bmp");
    const std::string pdb = dir.Path("quay.pdb");
    WriteBytes(bmp, GrayBmp(21, 9, Scene));
    // gray16 with no compression gives a known database; its bytes are kept to show the later runs
    // never change it.
    ASSERT_EQ(RunCli({"convert", "--depth", "gray16", "--compression", "none", bmp}).exitCode, 0);
    const Bytes original = ReadBytes(pdb);

    // Without -o the derived output of quay.pdb is quay.pdb itself, so the run stops with exit 2
    // before writing.
    const CliResult same = RunCli({"convert", pdb});
    EXPECT_EQ(same.exitCode, 2);
    EXPECT_EQ(same.out, "");
    EXPECT_NE(same.err.find("the default output of " + pdb + " is the input itself; choose another with -o"),
              std::string::npos)
        << same.err;
    EXPECT_EQ(ReadBytes(pdb), original);

    const std::string again = dir.Path("again.pdb");
    // With -o the database converts like any picture.
    const CliResult run = RunCli({"convert", "--depth", "bw", "--dither", "none", "--compression", "rle",
                                  "-o", again, pdb});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, pdb + " -> " + again + StoredNote(again) + "\n");
    PalmDatabase database;
    ImageRecord record;
    ASSERT_TRUE(ReadImageDatabase(again, database, record));
    // The code a bw record carries, against 0x00 for the 4-gray default.
    EXPECT_EQ(record.header.depthCode, 0xFF);
    EXPECT_EQ(record.compression == kCompressRle,
              EncodedLength(kCompressRle, record) < static_cast<int>(record.pixels.size()));
    // 24 is the first run's 21-pixel width padded to a multiple of 4 at 4 bits per pixel, and
    // reading the database back keeps that padding.
    EXPECT_EQ(record.width, 32);  // the 24 pixel wide input rounded up to 16
    EXPECT_EQ(record.height, 9);
    EXPECT_EQ(database.name, "quay");
    // The source database is unchanged after serving as input.
    EXPECT_EQ(ReadBytes(pdb), original);
}
