/*
 * Tests for the decode, info and help commands. Each test builds a database by running `convert`
 * on a small gray BMP through Convert, sometimes patches bytes at fixed offsets, then runs the
 * command and checks its output, its error line and its exit code. The exit codes are 0 on
 * success, 1 when an input or output fails, and 2 for a usage error. Offset 88 is where record 0
 * starts (info reports it), 88 + 32 holds the compression code, 88 + 33 the depth code, and 60 to
 * 63 the database type. Decoded pictures are read back through libpng's simplified API.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"
#include "convert/picture_format.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A fixed gray pattern, so every run converts the same picture; for example x = 2, y = 3 gives 18
// + 15 = 33, and the modulo keeps any value within one byte.
std::uint8_t Scene(int x, int y)
{
    return static_cast<std::uint8_t>((x * 9 + y * 5) % 256);
}

// `read` stays false unless libpng decoded the whole file; `storedGray` describes the file's own
// format, not the gray form the pixels are converted to.
struct GrayPng {
    bool read = false;
    int width = 0;
    int height = 0;
    bool storedGray = false;
    Bytes pixels;
};

GrayPng ReadGrayPng(const std::string& path)
{
    GrayPng result;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return result;
    // This must run before the next line overwrites `image.format`, because only the format libpng
    // reported tells whether the file itself stores gray without alpha.
    result.storedGray = (image.format & PNG_FORMAT_FLAG_COLOR) == 0 && (image.format & PNG_FORMAT_FLAG_ALPHA) == 0;
    // Asks libpng for one byte of gray per pixel, so a pixel is found at y * width + x.
    image.format = PNG_FORMAT_GRAY;
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    // PNG_IMAGE_SIZE depends on the format set above, so the buffer is sized only after that
    // assignment.
    result.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for tightly packed rows, matching the indexing used by the tests.
    result.read = png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr) != 0;
    return result;
}

// Writes a 19 x 7 Scene BMP as `name`.bmp, puts `options` before the input, and expects exit 0. It
// returns the .pdb path next to the input, where convert writes by default. Calling it twice with
// one name overwrites the earlier files.
std::string Convert(const TempDir& dir, const std::string& name, const std::vector<std::string>& options)
{
    const std::string input = dir.Path(name + ".bmp");
    WriteBytes(input, GrayBmp(19, 7, Scene));
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(input);
    const CliResult run = RunCli(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return dir.Path(name + ".pdb");
}

}  // namespace

TEST(DecodeCommand, RendersStoredValuesAsGray)
{
    const TempDir dir;
    const char* depths[] = {"bw", "gray4", "gray16"};
    // `first` is cleared for each depth, so only the three compressions of the same depth are
    // compared with each other.
    for (int depth = 0; depth < 3; ++depth) {
        Bytes first;
        for (const char* compression : {"none", "rle", "lz77"}) {
            SCOPED_TRACE(testing::Message() << depths[depth] << " " << compression);
            const std::string pdb = Convert(dir, "p", {"--depth", depths[depth], "--compression", compression});
            const std::string png = dir.Path("p.png");
            const CliResult run = RunCli({"decode", pdb, "-o", png});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.out, pdb + " -> " + png + "\n");

            PalmDatabase database;
            ImageRecord record;
            ASSERT_TRUE(ReadImageDatabase(pdb, database, record));
            const GrayPng picture = ReadGrayPng(png);
            ASSERT_TRUE(picture.read);
            EXPECT_TRUE(picture.storedGray);
            // The record width is the padded one: 19 columns become 32 at one bit per pixel and 20
            // at four bits, as the info tests show.
            ASSERT_EQ(picture.width, record.width);  // the padded width
            ASSERT_EQ(picture.height, 7);
            // `top` is the largest stored value, and 0 is white. For gray4 (2 bits) top is 3, so
            // the value 1 must decode to 255 - 85 = 170; at 1 bit the value 1 decodes to 0.
            const int top = (1 << record.bitsPerPixel) - 1;
            for (int y = 0; y < 7; ++y) {
                for (int x = 0; x < record.width; ++x) {
                    const int value = ImageRecordValue(record, x, y);
                    ASSERT_EQ(picture.pixels[static_cast<std::size_t>(y * record.width + x)], 255 - value * 255 / top)
                        << x << "," << y;
                }
            }
            // The padding is white, and every compression renders the same picture.
            EXPECT_EQ(picture.pixels[static_cast<std::size_t>(record.width - 1)], 255);
            // The first compression's pixels become the reference that the other compressions must
            // match exactly.
            if (first.empty())
                first = picture.pixels;
            EXPECT_EQ(picture.pixels, first);
        }
    }
}

TEST(DecodeCommand, Failures)
{
    const TempDir dir;
    const std::string good = Convert(dir, "good", {"--compression", "none"});
    // Fifty equal bytes, which the tool must refuse as not an image database.
    WriteBytes(dir.Path("noise.pdb"), Bytes(50, 0x33));
    Bytes damaged = ReadBytes(good);
    damaged[88 + 32] = 5;  // a compression code no writer uses
    WriteBytes(dir.Path("damaged.pdb"), damaged);
    Bytes cut = ReadBytes(good);
    // Dropping the last byte leaves the uncompressed pixel data one byte short.
    cut.pop_back();
    WriteBytes(dir.Path("cut.pdb"), cut);
    // `plain` is a regular file, so writing plain/o.png fails with "Not a directory".
    WriteBytes(dir.Path("plain"), Bytes{1});
    struct Case { const char* name; std::string input; std::string output; std::string line; };
    const Case cases[] = {
        {"missing", dir.Path("none.pdb"), dir.Path("o.png"), dir.Path("none.pdb") + ": Fail to open the input file: No such file or directory"},
        {"not a database", dir.Path("noise.pdb"), dir.Path("o.png"), dir.Path("noise.pdb") + ": Not an image database"},
        {"unknown compression", dir.Path("damaged.pdb"), dir.Path("o.png"), dir.Path("damaged.pdb") + ": Unsupported image record: unsupported compression 0x05"},
        {"pixels cut short", dir.Path("cut.pdb"), dir.Path("o.png"), dir.Path("cut.pdb") + ": Damaged image record"},
        {"unwritable output", good, dir.Path("plain/o.png"), dir.Path("plain/o.png") + ": Fail to write the output file: Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult run = RunCli({"decode", c.input, "-o", c.output});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, c.line + "\n");
        // No failing case may leave o.png behind. The last case writes elsewhere, so this check
        // covers the files of the earlier cases.
        EXPECT_FALSE(std::filesystem::exists(dir.Path("o.png")));
    }
    // Usage errors exit 2: no -o, no input, and two inputs.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"decode", good}, {"decode", "-o", dir.Path("o.png")}, {"decode", good, good, "-o", dir.Path("o.png")}}) {
        EXPECT_EQ(RunCli(args).exitCode, 2);
    }
}

TEST(InfoCommand, PrintsTheHeaderFields)
{
    // The creation time is fixed at epoch 0, which `info` shows as the stored value 2082844800,
    // dated 1970-01-01.
    const ScopedEnv epoch("SOURCE_DATE_EPOCH", "0");
    const TempDir dir;
    const std::string pdb = Convert(dir, "info", {"--title", "Night", "--depth", "bw", "--compression", "none"});
    const CliResult run = RunCli({"info", pdb});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* line : {"name: Night\n", "version: 1\n", "created: 2082844800 (1970-01-01 00:00:00 UTC)\n",
                             "type: vIMG\n", "creator: ImgX\n", "records: 1\n", "record 0 offset: 88\n",
                             "record 0 attributes: 0x40\n", "record 0 unique id: 0x6F8000\n",
                             "record 0 size: 86\n", "image name: Night\n", "image compression: 0 (none)\n",
                             "image depth code: 0xFF (1 bits per pixel)\n", "image width: 32\n", "image height: 7\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    }

    Bytes cut = ReadBytes(pdb);
    // 128 bytes keep the database header and the record list but cut the record's own header. So
    // `info` prints the database fields, then fails before printing any "image " line.
    cut.resize(88 + 40);  // inside the record header
    WriteBytes(dir.Path("cut.pdb"), cut);
    const CliResult bad = RunCli({"info", dir.Path("cut.pdb")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.out.find("records: 1\n"), std::string::npos);
    EXPECT_EQ(bad.out.find("image "), std::string::npos) << bad.out;
    EXPECT_EQ(bad.err, dir.Path("cut.pdb") + ": Damaged image record\n");
    EXPECT_EQ(RunCli({"info"}).exitCode, 2);
}

// The header of a record in codes we do not read is shown with the unknown code named, and
// the run still fails; the codes other writers use for 16 grays and RLE are read.
TEST(InfoCommand, NamesTheCodesOfEveryRecordItShows)
{
    const TempDir dir;
    // At four bits per pixel the 19 columns pad to 20, which every case below expects as the
    // width.
    const Bytes good = ReadBytes(Convert(dir, "codes", {"--depth", "gray16", "--compression", "rle"}));
    struct Case {
        const char* name;
        std::uint8_t compression;
        std::uint8_t type;
        int exitCode;
        std::vector<const char*> lines;
        std::string err;
    };
    const Case cases[] = {
        {"the converter's codes", 0x01, 0x7F, 0,
         {"image compression: 1 (rle)\n", "image depth code: 0x7F (4 bits per pixel)\n"}, ""},
        {"16 grays and RLE as others mark them", 0x09, 0x02, 0,
         {"image compression: 9 (rle)\n", "image depth code: 0x02 (4 bits per pixel)\n"}, ""},
        {"unknown type", 0x01, 0x10, 1,
         {"image compression: 1 (rle)\n", "image depth code: 0x10 (unsupported)\n"},
         "Unsupported image record: unsupported image type 0x10"},
        {"unknown compression", 0x07, 0x02, 1,
         {"image compression: 7 (unsupported)\n", "image depth code: 0x02 (4 bits per pixel)\n"},
         "Unsupported image record: unsupported compression 0x07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case patches a fresh copy of the good bytes and overwrites the same file.
        Bytes bytes = good;
        bytes[88 + 32] = c.compression;
        bytes[88 + 33] = c.type;
        const std::string path = dir.Path("codes.pdb");
        WriteBytes(path, bytes);
        const CliResult run = RunCli({"info", path});
        EXPECT_EQ(run.exitCode, c.exitCode);
        for (const char* line : {"records: 1\n", "image width: 20\n", "image height: 7\n"})
            EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
        for (const char* line : c.lines)
            EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
        // Cases that succeed must print nothing on the error stream. Failing cases print one line
        // prefixed with the path.
        EXPECT_EQ(run.err, c.err.empty() ? "" : path + ": " + c.err + "\n");
    }
}

TEST(HelpText, ListsCommandsAndOptions)
{
    struct Case { std::vector<std::string> args; std::vector<const char*> mentions; };
    const Case cases[] = {
        {{"--help"}, {"convert", "decode", "info"}},
        {{"convert", "--help"},
         {"--output", "--title", "--depth", "--dither", "--compression", "--gamma", "--jobs", "gray16", "lz77", "diffusion"}},
        {{"decode", "-h"}, {"--output"}},
        {{"info", "--help"}, {"info"}},
    };
    for (const Case& c : cases) {
        // The trace names the command and, when given, its subcommand or option.
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const CliResult run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        for (const char* mention : c.mentions)
            EXPECT_NE(run.out.find(mention), std::string::npos) << mention;
    }
}

// The usage texts list the formats of the engine's table, worded as they always were.
TEST(HelpText, NamesTheFormatsOfTheTable)
{
    struct Case { std::vector<std::string> args; const char* lines; };
    const Case cases[] = {
        {{"--help"}, "Turns pictures (BMP, JPEG, GIF, PNG, WebP, HEIF, and image databases) into grayscale\n"
                     "image databases (.pdb).\n\n"},
        {{"convert", "--help"},
         "Converts each picture (.bmp, .jpg, .jpeg, .gif, .png, .webp, .heic, .heif, .avif, or an\n"
         "image database .pdb) into a one-record image database.\n\n"},
        {{"thumbnail", "--help"}, "Renders a picture (.pdb, .bmp, .jpg, .jpeg, .gif, .png, .webp, .heic, .heif, .avif)\n"
                                  "fitted into SIZE x SIZE pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const CliResult run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.out.find(c.lines), std::string::npos) << run.out;
        // The top-level help names formats by name rather than extension, so only the subcommand
        // texts are checked against every extension.
        if (c.args.size() < 2)
            continue;
        for (const PictureFormat& format : kPictureFormats) {
            for (const std::string_view extension : format.extensions) {
                // Empty entries are skipped, since "." alone would match any text.
                if (!extension.empty()) {
                    EXPECT_NE(run.out.find("." + std::string(extension)), std::string::npos) << extension;
                }
            }
        }
    }
}

TEST(InfoCommand, StoredNamesAreShownAsUtf8AndCannotForgeLines)
{
    const TempDir dir;
    const std::string pdb = Convert(dir, "forged", {"--compression", "none"});
    Bytes bytes = ReadBytes(pdb);
    // Windows-1252 0xE9 is é; the rest would print a line of its own and clear the screen.
    const std::string hostile = "Caf\xE9\nrecords: 7\n\x1b[2J";
    // Both name fields (32 bytes at 0, and at the record start 88) are zeroed first, so the bytes
    // after the hostile text end the name.
    std::fill(bytes.begin(), bytes.begin() + 32, 0);
    std::copy(hostile.begin(), hostile.end(), bytes.begin());
    std::fill(bytes.begin() + 88, bytes.begin() + 88 + 32, 0);
    std::copy(hostile.begin(), hostile.end(), bytes.begin() + 88);
    WriteBytes(pdb, bytes);

    const CliResult run = RunCli({"info", pdb});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A match at position 0 means the output starts with this line. The 0xE9 byte becomes the
    // UTF-8 pair C3 A9, and the newline and escape are printed as escape sequences.
    EXPECT_EQ(run.out.rfind("name: Caf\xC3\xA9\\nrecords: 7\\n\\x1b[2J\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\nimage name: Caf\xC3\xA9\\nrecords: 7\\n\\x1b[2J\n"), std::string::npos) << run.out;
    // No forged "records: 7" line and no raw escape byte may reach the output.
    EXPECT_EQ(run.out.find("records: 7\n"), std::string::npos);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
}

TEST(DecodeCommand, RefusesADatabaseOfAnotherType)
{
    const TempDir dir;
    const std::string good = Convert(dir, "typed", {"--compression", "none"});
    struct Case { const char* name; std::uint32_t type; std::string shown; };
    const Case cases[] = {
        {"text database", 0x54455874, "TEXt"},
        {"unprintable type", 0x0A1B0000, "\\n\\x1b\\x00\\x00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = ReadBytes(good);
        for (int i = 0; i < 4; ++i)
            bytes[60 + i] = static_cast<std::uint8_t>(c.type >> (24 - 8 * i));
        WriteBytes(dir.Path("other.pdb"), bytes);
        const CliResult run = RunCli({"decode", dir.Path("other.pdb"), "-o", dir.Path("o.png")});
        EXPECT_EQ(run.exitCode, 1);
        // The refusal names the type found, with unprintable bytes escaped, and the type expected.
        EXPECT_EQ(run.err, dir.Path("other.pdb") + ": Not an image database (type '" + c.shown + "', not 'vIMG')\n");
        EXPECT_FALSE(std::filesystem::exists(dir.Path("o.png")));
    }
}
