/*
 * Checks how the convert command sizes pictures with --fit: fitted dimensions, EXIF turns applied
 * before fitting, size refusals made from the header alone, the default of fitting a too-large
 * picture to 160 x 160, the accepted spellings of the fit value, and WebP and HEIF input made with
 * external tools. ExpectRecordOfFittedPicture ties the command line to the engine: it runs the
 * CLI, then loads the same file with LoadFittedPicture and converts it with ConvertPicture, and
 * the two records must hold the same bytes. Stored widths are padded to two bytes of pixels, so
 * tests compare padded widths against the fitted ones.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"
#include "convert/conversion.h"
#include "convert/fit.h"
#include "convert/messages.h"
#include "convert/output_name.h"
#include "image/heif_library.h"
#include "support/encoder_tools.h"
#include "support/fixtures/image_writers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Refusal for a picture too large at its own size, with --fit none or judged from the header.
constexpr const char* kChooseFitLine =
    "File size too large. Choose a fit size, such as --fit 160x160, to convert a large picture.";
// Refusal when even the fitted size stays too large.
constexpr const char* kFitTooLargeLine =
    "File size too large. The picture fitted to this size is still too large: choose a smaller fit size.";

// A photo-like JPEG: a sky over darker ground with a bright object on the left,
// so the halftoned levels differ across the picture.
Bytes PhotoJpeg(int width, int height, const JpegOptions& options = {})
{
    Bytes samples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The sun is a disc of radius height / 6 centred at a quarter of the width and a third
            // of the height, since its squared distance is compared with height squared over 36.
            const bool sun = (x - width / 4) * (x - width / 4) + (y - height / 3) * (y - height / 3) < height * height / 36;
            // The sky brightens upwards, 230 at the top row; it is only used above mid-height,
            // where it reaches 150 + 40 = 190.
            const int sky = 150 + 80 * (height - y) / height;
            // Below mid-height the ground takes levels 60 to 99 from a diagonal pattern.
            const int level = sun ? 250 : y < height / 2 ? sky : 60 + (x * 7 + y * 3) % 40;
            // Blue at nine tenths of red and green keeps the picture from being pure gray, so the
            // YCbCr encode carries colour.
            samples.insert(samples.end(), {static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(level),
                                           static_cast<std::uint8_t>(level * 9 / 10)});
        }
    }
    return EncodeJpeg(width, height, JpegColour::YCbCr, samples, options);
}

// The record the command line wrote for `input` equals what the engine makes of the
// fitted picture with the same settings: the command line loads through the fit, and
// nothing else changes on the way.
void ExpectRecordOfFittedPicture(const std::string& input, const std::vector<std::string>& settings, int boxWidth,
                                 int boxHeight, const ConvertOptions& options, int width, int height)
{
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), settings.begin(), settings.end());
    args.push_back(input);
    const CliResult run = RunCli(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    PalmDatabase database;
    ImageRecord record;
    ASSERT_TRUE(ReadImageDatabase(DeriveOutputAndTitle(input).output, database, record));
    EXPECT_EQ(record.height, height);
    // 2 bits per pixel at 4 grays gives 4 pixels per byte and padding to 8; 1 bit at bw gives 16,
    // so a 150-wide fit stores 160.
    const int pixelsPerByte = 8 / BitsPerPixelFromDepthCode(record.header.depthCode);
    const int padTo = 2 * pixelsPerByte;
    EXPECT_EQ(record.width, (width + padTo - 1) / padTo * padTo);

    CImageObject fitted;
    // Loads with the same box as the command line; 1 means the load succeeded.
    ASSERT_EQ(LoadFittedPicture(input, -1, boxWidth, boxHeight, fitted), 1);
    ASSERT_EQ(fitted.GetWidth(), width);
    ASSERT_EQ(fitted.GetHeight(), height);
    ConvertOptions named = options;
    // The title the command line derives from the file name goes to the engine too, since the
    // record holds the title.
    named.title = DeriveOutputAndTitle(input).title;
    const Result<std::vector<std::uint8_t>> engine = ConvertPicture(fitted, named, 0);
    ASSERT_TRUE(engine.Ok()) << FailureText(engine.Error());
    PalmDatabase engineDatabase;
    ASSERT_EQ(ReadPalmDatabase(engine.Value().data(), engine.Value().size(), engineDatabase), 1);
    ASSERT_EQ(engineDatabase.records.size(), 1u);
    // Only the first record's bytes are compared, not the container around it.
    EXPECT_EQ(database.records[0].data, engineDatabase.records[0].data);
}

}  // namespace

TEST(ConvertFit, PhotoIsWrittenAtTheFittedSize)
{
    const TempDir dir;
    const std::string landscape = dir.Path("harbour.jpg");
    WriteBytes(landscape, PhotoJpeg(400, 300));
    // Shown a quarter turn clockwise, the stored 400 x 300 photo stands 300 x 400.
    JpegOptions turned;
    turned.app1 = ExifApp1WithOrientation(6);
    const std::string portrait = dir.Path("portrait.jpg");
    WriteBytes(portrait, PhotoJpeg(400, 300, turned));

    ConvertOptions bw;
    bw.depth = Depth::kBlackWhite;
    bw.compression = Compression::kLz77;
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> settings;
        int boxWidth, boxHeight;
        ConvertOptions options;
        int width, height;
    };
    // 400 x 300 into 160 x 160 scales by 0.4 to 160 x 120; into 300 x 90 the height limits it to
    // 0.3, giving 120 x 90; the portrait, turned to 300 x 400, scales to 120 x 160.
    const std::vector<Case> cases = {
        {"160 x 160", landscape, {"--fit", "160x160"}, 160, 160, ConvertOptions{}, 160, 120},
        {"capital X and a box the height limits", landscape, {"--fit=300X90"}, 300, 90, ConvertOptions{}, 120, 90},
        // 150 x 113 (112.5 rounded up), padded to 160 at one bit per pixel.
        {"padded width at one bit", landscape, {"--fit", "150x150", "--depth", "bw", "--compression", "lz77"}, 150,
         150, bw, 150, 113},
        {"portrait stands upright", portrait, {"--fit", "160x160"}, 160, 160, ConvertOptions{}, 120, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRecordOfFittedPicture(c.input, c.settings, c.boxWidth, c.boxHeight, c.options, c.width, c.height);
    }
}

TEST(ConvertFit, OrientationIsAppliedAtTheOriginalSizeToo)
{
    const TempDir dir;
    JpegOptions turned;
    // Orientation 8 on a stored 40 x 24 picture must give 24 x 40 even with --fit none, so turning
    // does not depend on fitting.
    turned.app1 = ExifApp1WithOrientation(8);
    const std::string input = dir.Path("turned.jpg");
    WriteBytes(input, PhotoJpeg(40, 24, turned));
    const CliResult run = RunCli({"convert", "--fit", "none", input});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    PalmDatabase database;
    ImageRecord record;
    ASSERT_TRUE(ReadImageDatabase(dir.Path("turned.pdb"), database, record));
    // 24 is already a multiple of the 8-pixel padding at 4 grays.
    EXPECT_EQ(record.width, 24);
    EXPECT_EQ(record.height, 40);
}

TEST(ConvertFit, SizesAreRefusedFromTheHeaderBeforeAnyDecoding)
{
    const TempDir dir;
    // Headers with no pixels behind them: a load would answer "Fail to open the input
    // file", so any size refusal must have come from the header alone.
    const std::string square = dir.Path("square.png");
    WriteBytes(square, PngHeaderOnly(4000, 4000));
    // Within the budget of a reduced load that decodes whole, so it goes on to its reader.
    const std::string smaller = dir.Path("smaller.png");
    WriteBytes(smaller, PngHeaderOnly(2000, 2000));
    const std::string claims = dir.Path("claims.jpg");
    const Bytes claiming = JpegClaiming(16000, 16000);
    // Under 1000 bytes, so the refusal cannot come from the file's length, only from the size it
    // claims.
    ASSERT_LT(claiming.size(), 1000u);
    WriteBytes(claims, claiming);
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> settings;
        const char* reason;
    };
    // Each case exits 1 with one stderr line and no output. The 4000 x 4000 square fitted to 400 x
    // 400 still exceeds the size guard, while 2000 x 2000 fitted passes and then fails because no
    // pixels follow its header.
    const std::vector<Case> cases = {
        {"a square picture fitted to 400 x 400 is still too large", square, {"--fit", "400x400"}, kFitTooLargeLine},
        {"the same at the original size", square, {"--fit", "none"}, kChooseFitLine},
        {"without --fit, the square is fitted and then beyond a whole decode's budget", square, {},
         "Fail to open the input file: too large to load"},
        {"a few hundred bytes claiming 16000 x 16000", claims, {"--fit", "none"}, kChooseFitLine},
        {"fitted, a smaller square passes the check and then fails to load", smaller, {"--fit", "160x160"},
         "Fail to open the input file: not a picture"},
        // A PNG is decoded whole, and a few dozen bytes do not earn 16 megapixels.
        {"fitted, the square is beyond a whole decode's budget", square, {"--fit", "160x160"},
         "Fail to open the input file: too large to load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        args.push_back(c.input);
        const CliResult run = RunCli(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.input + ": " + c.reason + "\n");
        EXPECT_FALSE(std::filesystem::exists(DeriveOutputAndTitle(c.input).output));
    }
}

// Without --fit a picture is converted as the dialog converts a newly chosen one: at its
// own size when that passes the size guard, else fitted to 160 x 160, and its line says so.
TEST(ConvertFit, WithoutFitALargePictureIsFittedAndSaysSo)
{
    const TempDir dir;
    const ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
    const std::string photo = dir.Path("photo.jpg");
    // 640 x 480 fails the guard at its own size and is fitted; 200 x 150 passes and keeps its
    // size.
    WriteBytes(photo, PhotoJpeg(640, 480));
    const std::string small = dir.Path("small.jpg");
    WriteBytes(small, PhotoJpeg(200, 150));
    const CliResult run = RunCli({"convert", photo, small});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(photo + " -> " + dir.Path("photo.pdb") + " (Too large at its own size: fitted to 160 x 160"),
              std::string::npos)
        << run.out;
    // The note appears only on lines for fitted pictures.
    EXPECT_EQ(run.out.find("small.pdb (Too large"), std::string::npos) << run.out;
    // The default run wrote what --fit 160x160 writes, byte for byte.
    const Bytes fittedByDefault = ReadBytes(dir.Path("photo.pdb"));
    // "160 x 160" with spaces parses like 160x160, and the pinned epoch makes the rerun's bytes
    // comparable.
    ASSERT_EQ(RunCli({"convert", "--fit", "160 x 160", photo}).exitCode, 0);
    EXPECT_EQ(ReadBytes(dir.Path("photo.pdb")), fittedByDefault);
    // 640 x 480 into 160 x 160 scales by 0.25 to 160 x 120.
    ExpectRecordOfFittedPicture(photo, {"--fit", "160x160"}, 160, 160, ConvertOptions{}, 160, 120);

    PalmDatabase database;
    ImageRecord record;
    ASSERT_TRUE(ReadImageDatabase(dir.Path("small.pdb"), database, record));
    EXPECT_EQ(record.height, 150);

    const CliResult strict = RunCli({"convert", "--fit", "none", photo});
    EXPECT_EQ(strict.exitCode, 1);
    EXPECT_EQ(strict.err, photo + ": " + kChooseFitLine + "\n");
}

TEST(ConvertFit, FitValues)
{
    const TempDir dir;
    const std::string input = dir.Path("a.bmp");
    // A 40 x 20 source: a box larger than it leaves it at 40 x 20, so fitting only shrinks.
    WriteBytes(input, GrayBmp(40, 20, [](int x, int y) { return static_cast<std::uint8_t>(x * 5 + y); }));
    struct Case {
        std::string value;
        int width, height;  // of the database written; 0: a usage error
    };
    // 20x20 halves to 20 x 10; 65535x5 is limited by height to 10 x 5; 007x100 reads as 7 and
    // gives 7 x 3.5, rounded up to 4; 1x1 gives 1 x 0.5, rounded up to 1. Spaces around numbers
    // and the x pass, but a space inside a number, a sign, a decimal, * as separator, a missing
    // side, zero, 65536, an overlong number and NONE in capitals are refused.
    const std::vector<Case> cases = {
        {"none", 40, 20},        {"20x20", 20, 10},     {"20X20", 20, 10},       {"1x1", 1, 1},
        {"65535x65535", 40, 20}, {"65535x5", 10, 5},    {"007x100", 7, 4},       {"0x20", 0, 0},
        {"20x0", 0, 0},          {"65536x20", 0, 0},    {"20x99999999999", 0, 0}, {"20", 0, 0},
        {"20x", 0, 0},           {"x20", 0, 0},         {"20x20x20", 0, 0},      {"-20x20", 0, 0},
        {"+20x20", 0, 0},        {" 20x20", 20, 10},    {"20 x 20", 20, 10},     {"20*20", 0, 0},
        {"1.5x20", 0, 0},        {"NONE", 0, 0},        {"", 0, 0},              {"160x160 ", 40, 20},
        {"20 x", 0, 0},          {" x 20", 0, 0},       {"2 0x20", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("--fit '" + c.value + "'");
        // Removing a.pdb first makes the existence check and the read belong to this run.
        std::filesystem::remove(dir.Path("a.pdb"));
        const CliResult run = RunCli({"convert", "--fit", c.value, input});
        if (c.width == 0) {
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_NE(run.err.find("invalid value '" + c.value + "' for --fit"), std::string::npos) << run.err;
            EXPECT_FALSE(std::filesystem::exists(dir.Path("a.pdb")));
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.err;
        PalmDatabase database;
        ImageRecord record;
        ASSERT_TRUE(ReadImageDatabase(dir.Path("a.pdb"), database, record));
        // At the default 4 grays the width pads to a multiple of 8, so 20 stores 24 and 7 stores
        // 8.
        EXPECT_EQ(record.width, (c.width + 7) / 8 * 8);
        EXPECT_EQ(record.height, c.height);
    }
    // --fit as the last argument has no value and is a usage error.
    const CliResult missing = RunCli({"convert", input, "--fit"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("option --fit needs a value"), std::string::npos) << missing.err;
}

TEST(ConvertFit, WebpAndHeifPhotosAreFitted)
{
    const TempDir dir;
    const auto pixel = [](int x, int y) {
        // The top-left and bottom-right quarters are white, the other two black.
        const bool right = x >= 200, bottom = y >= 150;
        return right == bottom ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
    };
    WriteRgbaPng(dir.Path("source.png"), 400, 300, false, pixel);
    struct Case {
        const char* file;
        const char* tool;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"photo.webp", "cwebp", {"-quiet", "-q", "90", dir.Path("source.png"), "-o", dir.Path("photo.webp")}},
        {"photo.heic", "heif-enc", {"-q", "90", dir.Path("source.png"), "-o", dir.Path("photo.heic")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A missing encoder skips the case with a printed note rather than failing it.
        if (!HaveTool(c.tool)) {
            std::printf("skipped %s: %s is not installed\n", c.file, c.tool);
            continue;
        }
        // HEIF input also needs HeifLibrary to provide its functions.
        if (c.tool == std::string("heif-enc") && !HeifLibrary().Functions()) {
            std::printf("skipped %s: %s\n", c.file, kHeifLibraryMissing);
            continue;
        }
        ASSERT_TRUE(RunTool(c.tool, c.arguments));
        // 400 x 300 fits 160 x 160 as 160 x 120.
        ExpectRecordOfFittedPicture(dir.Path(c.file), {"--fit", "160x160"}, 160, 160, ConvertOptions{}, 160, 120);
        // The white and black quarters land where they were: stored 0 is white, 3 black.
        PalmDatabase database;
        ImageRecord record;
        ASSERT_TRUE(ReadImageDatabase(DeriveOutputAndTitle(dir.Path(c.file)).output, database, record));
        // Each sample sits mid-quarter in the 160 x 120 record, at x 40 or 120 and y 30 or 90;
        // lossy encoding earns one level of slack instead of exact 0 and 3.
        EXPECT_LE(ImageRecordValue(record, 40, 30), 1);
        EXPECT_GE(ImageRecordValue(record, 120, 30), 2);
        EXPECT_GE(ImageRecordValue(record, 40, 90), 2);
        EXPECT_LE(ImageRecordValue(record, 120, 90), 1);
    }
}
