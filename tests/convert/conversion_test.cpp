/*
 * Tests the conversion layer between a picture file and database bytes. LoadPictureFor checks a
 * file's header against the size guard before it loads and fits; CheckPictureSize and
 * SizeForChosenPicture decide from width, height and depth whether a size is allowed or which fit
 * to take; ConvertPicture grays, halftones and packs a loaded picture into a dated database.
 * Around them sit the texts (RefusalText, FailureText, SizeLabel, FittedNoticeText, DefaultTitle),
 * ReadDatabaseFile and InputRefusal, which turns paths away before any reader runs. Each refusal
 * is a Failure with a Refusal kind and an optional reason, and the tests check which kind each
 * path yields.
 */
#include "convert/conversion.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/convert_image.h"
#include "convert/fit.h"
#include "convert/image_record.h"
#include "convert/messages.h"
#include "convert/palm_database.h"
#include "convert/picture_load.h"
#include "convert/extension.h"
#include "image/image_object.h"
#include "image/picture_info.h"
#include "support/encoder_tools.h"
#include "support/fixtures/database_writers.h"
#include "support/fixtures/image_writers.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A fixed title with the given depth; the rows below read a 0 x 0 box as the original size.
ConvertOptions Boxed(int boxWidth, int boxHeight, Depth depth = Depth::kGray4)
{
    ConvertOptions out;
    out.title = "boxed";
    out.depth = depth;
    out.fit = FitBox{boxWidth, boxHeight};
    return out;
}

// A 24-bit picture of any size for the size tests; past 255 the casts wrap the channel values,
// which changes pixels but not sizes.
CImageObject Gradient(int width, int height)
{
    CImageObject picture;
    picture.Create(width, height, 24, 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            (void)picture.SetRGB(x, y, static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5), 90);
    return picture;
}

// A sound database whose uncompressed record claims width x height at 4 bits and holds
// four bytes of pixels: its header gives a size, its pixels never decode.
Bytes DatabaseClaiming(int width, int height)
{
    // BuildImageDatabase's last argument is the Unix date, as its use with 1234567890 below shows.
    return BuildImageDatabase(MakeImageRecord({"", 0, 0x7F, width, height, false}, Bytes(4, 0)), "claim", 0);
}

}  // namespace

TEST(LoadPictureFor, ChecksTheHeaderFirstThenLoadsAsTheSizeChoiceSays)
{
    TempDir dir;
    // 480 x 360 is 172800 pixels, over the guard at its own size; left half dark, right half
    // light.
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 480; ++x)
            samples.insert(samples.end(), 3, static_cast<std::uint8_t>(x < 240 ? 30 : 220));
    WriteBytes(dir.Path("photo.jpg"), EncodeJpeg(480, 360, JpegColour::YCbCr, samples));
    WriteBytes(dir.Path("small.bmp"), MakeBmp24(40, 30, [](int x, int y) {
                   return Rgb{static_cast<std::uint8_t>(6 * x), static_cast<std::uint8_t>(8 * y), 7};
               }));
    // Headers with nothing behind them: only a check made before decoding can give a size
    // refusal for these; a load would fail to open them.
    WriteBytes(dir.Path("claims-huge.jpg"), JpegClaiming(16000, 16000));
    // Fitted into 400 x 400, 4000 x 4000 stays 160000 pixels and is refused; fitted into 160 x 160
    // it passes the check, then has no pixels to load.
    WriteBytes(dir.Path("square.png"), PngHeaderOnly(4000, 4000));
    // 363 x 362 is 131406 pixels, just above the 362 x 362 = 131044 that CheckPictureSize passes.
    WriteBytes(dir.Path("just-over.png"), PngHeaderOnly(363, 362));
    WriteBytes(dir.Path("notes.txt"), std::vector<std::uint8_t>(40, 'a'));
    // A picture extension with text inside, found out only when its reader runs.
    WriteBytes(dir.Path("words.png"), std::vector<std::uint8_t>(40, 'a'));
    // Nothing writes to the FIFO: a load that opened it for reading would wait for ever.
    ASSERT_EQ(::mkfifo(dir.Path("pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.Path("folder.jpg").c_str(), 0700), 0);
    struct Case {
        const char* name;
        const char* file;
        ConvertOptions options;
        std::optional<Refusal> refusal;  // nothing: loads
        int width, height;
    };
    // Worked fits: 480 x 360 into 160 x 160 scales by 160/480 to 160 x 120; into 300 x 60 the
    // height binds, 60/360, giving 80 x 60; 40 x 30 in a 160 box is not enlarged.
    const std::vector<Case> cases = {
        {"original size", "small.bmp", Boxed(0, 0), std::nullopt, 40, 30},
        {"small picture in a box keeps its size", "small.bmp", Boxed(160, 160), std::nullopt, 40, 30},
        {"photo fitted", "photo.jpg", Boxed(160, 160), std::nullopt, 160, 120},
        {"photo fitted into a wide box", "photo.jpg", Boxed(300, 60), std::nullopt, 80, 60},
        {"photo at original size", "photo.jpg", Boxed(0, 0), Refusal::kTooLarge, 0, 0},
        {"huge claim at original size", "claims-huge.jpg", Boxed(0, 0), Refusal::kTooLarge, 0, 0},
        {"just over the guard", "just-over.png", Boxed(0, 0), Refusal::kTooLarge, 0, 0},
        {"square in a box too large", "square.png", Boxed(400, 400), Refusal::kFitTooLarge, 0, 0},
        {"square header fitted, no pixels", "square.png", Boxed(160, 160), Refusal::kNotPicture, 0, 0},
        {"not what its extension says", "words.png", Boxed(0, 0), Refusal::kNotPicture, 0, 0},
        {"missing file", "missing.png", Boxed(0, 0), Refusal::kCannotOpen, 0, 0},
        {"a FIFO", "pipe.png", Boxed(0, 0), Refusal::kCannotOpen, 0, 0},
        {"a fitted FIFO", "pipe.png", Boxed(160, 160), Refusal::kCannotOpen, 0, 0},
        {"a folder", "folder.jpg", Boxed(0, 0), Refusal::kCannotOpen, 0, 0},
        {"no reader for the extension", "notes.txt", Boxed(160, 160), Refusal::kUnknownType, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::unique_ptr<CImageObject>> picture = LoadPictureFor(dir.Path(c.file), c.options);
        if (c.refusal) {
            ASSERT_FALSE(picture.Ok());
            EXPECT_EQ(picture.Error().refusal, *c.refusal) << FailureText(picture.Error());
            // Only the FIFO and the folder are checked for the not-a-regular-file reason; the
            // missing file's kCannotOpen carries another reason.
            if (std::string(c.file) == "pipe.png" || std::string(c.file) == "folder.jpg") {
                EXPECT_EQ(FailureReason(picture.Error()), kNotRegularFileReason);
            }
            continue;
        }
        ASSERT_TRUE(picture.Ok()) << FailureText(picture.Error());
        EXPECT_EQ(picture.Value()->GetWidth(), c.width);
        EXPECT_EQ(picture.Value()->GetHeight(), c.height);
    }
    // At the original size the picture is the reader's own, pixel for pixel.
    const Result<std::unique_ptr<CImageObject>> viaChoice = LoadPictureFor(dir.Path("small.bmp"), Boxed(0, 0));
    ASSERT_TRUE(viaChoice.Ok());
    CImageObject viaReader;
    // The same file read straight through its BMP reader gives the reference picture.
    ASSERT_EQ(LoadPicture(dir.Path("small.bmp"), kFileTypeBmp, viaReader), ReadResult::kRead);
    ASSERT_EQ(viaChoice.Value()->GetDepth(), viaReader.GetDepth());
    // GetIndex is compared at every pixel of the 40 x 30 picture, so the load at original size
    // must not change a single value.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(viaChoice.Value()->GetIndex(x, y), viaReader.GetIndex(x, y)) << x << ", " << y;
}

// The database reader answers headers without anyone enabling it first: a database whose
// header claims too many pixels is refused from that header, before its pixels would be
// expanded (which here would fail as a damaged record). Run alone, as ctest runs it.
TEST(LoadPictureFor, ChecksADatabaseHeaderBeforeDecodingItWithNothingSetUpFirst)
{
    const TempDir dir;
    // 400 x 400 is 160000 pixels, over the guard; the 200 x 200 below is 40000, under it.
    WriteBytes(dir.Path("claims.pdb"), DatabaseClaiming(400, 400));
    const Result<std::unique_ptr<CImageObject>> refused = LoadPictureFor(dir.Path("claims.pdb"), Boxed(0, 0));
    ASSERT_FALSE(refused.Ok());
    EXPECT_EQ(refused.Error().refusal, Refusal::kTooLarge) << FailureText(refused.Error());
    // The same header within the guard gets as far as its pixels, which do not decode: a
    // damaged record, named so as by every reader of databases.
    WriteBytes(dir.Path("small-claim.pdb"), DatabaseClaiming(200, 200));
    const Result<std::unique_ptr<CImageObject>> damaged = LoadPictureFor(dir.Path("small-claim.pdb"), Boxed(0, 0));
    ASSERT_FALSE(damaged.Ok());
    EXPECT_EQ(damaged.Error().refusal, Refusal::kDamagedRecord);
}

TEST(CheckPictureSize, RefusesFromTheSizeWhatTheRecordCannotHold)
{
    struct Case {
        const char* name;
        int width, height;
        ConvertOptions options;
        std::optional<Refusal> refusal;  // nothing: passes
    };
    // 362 x 362 = 131044 and 257 x 509 = 130813 pass, while 257 x 510 and 43690 x 3 are both
    // 131070 and refused, so the pixel guard lies between. Fitted rows are judged by their fitted
    // size: 4000 x 3000 in 160 gives 160 x 120, 16000 x 16000 in 320 gives 320 x 320, both under
    // it, and 4000 x 4000 in 400 gives 160000, kFitTooLarge.
    const std::vector<Case> cases = {
        {"just below the pixel guard", 362, 362, Boxed(0, 0), std::nullopt},
        {"largest picture of the guard", 257, 509, Boxed(0, 0), std::nullopt},
        {"at the pixel guard", 257, 510, Boxed(0, 0), Refusal::kTooLarge},
        {"tallest the record holds", 1, 65535, Boxed(0, 0), std::nullopt},
        {"at the pixel guard, wide", 43690, 3, Boxed(0, 0, Depth::kGray16), Refusal::kTooLarge},
        {"photo at original size", 4000, 3000, Boxed(0, 0), Refusal::kTooLarge},
        {"huge frame at original size", 16000, 16000, Boxed(0, 0), Refusal::kTooLarge},
        {"too tall for the record", 1, 65536, Boxed(0, 0), Refusal::kTooLarge},
        {"padded too wide at 1 bit", 65530, 1, Boxed(0, 0, Depth::kBlackWhite), Refusal::kTooLarge},
        {"same width fits at 16 levels", 65530, 1, Boxed(0, 0, Depth::kGray16), std::nullopt},
        {"photo fitted", 4000, 3000, Boxed(160, 160), std::nullopt},
        {"huge frame fitted", 16000, 16000, Boxed(320, 320), std::nullopt},
        {"square in a box too large", 4000, 4000, Boxed(400, 400), Refusal::kFitTooLarge},
        {"small picture in a large box keeps its size", 300, 300, Boxed(400, 400), std::nullopt},
        {"no size: the load reports it", 0, 0, Boxed(0, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty optional passes; a zero size also passes, so the load, not this check, reports
        // it.
        const std::optional<Failure> refusal = CheckPictureSize(c.width, c.height, c.options);
        ASSERT_EQ(refusal.has_value(), c.refusal.has_value());
        if (refusal) {
            EXPECT_EQ(refusal->refusal, *c.refusal);
        }
    }
    // Each refusal heads the message with the text that names it; a picture shown upright
    // (its displayed size, 10 x 4000) fits the box as it is shown.
    ConvertOptions photo = Boxed(0, 0);
    // At original size the refusal text points to choosing a fit.
    EXPECT_STREQ(RefusalText(CheckPictureSize(4000, 3000, photo)->refusal), kTooLargeChooseFitText);
    photo = Boxed(500, 500);
    // 4000 x 3000 in 500 x 500 fits to 500 x 375 = 187500 pixels, still over the guard, so it is
    // named for the fit.
    EXPECT_STREQ(RefusalText(CheckPictureSize(4000, 3000, photo)->refusal), kFitTooLargeText);
    EXPECT_FALSE(CheckPictureSize(4000, 3000, Boxed(160, 160)).has_value());
    EXPECT_FALSE(CheckPictureSize(10, 4000, Boxed(160, 160, Depth::kBlackWhite)).has_value());
}

TEST(SizeForChosenPicture, KeepsTheSizeThatPassesElseTakesTheLastFit)
{
    struct Case {
        const char* name;
        int width, height;
        SizeChoice current, lastFit;
        Depth depth;
        SizeChoice expected;
    };
    // 720 x 477 is 343440 pixels, over the guard, so kOriginal turns into the last fit used, or
    // kFit160 when that is kOriginal too; 300 x 200 = 60000 keeps kOriginal; a fit already chosen
    // is kept.
    const std::vector<Case> cases = {
        {"web photo on first start", 720, 477, SizeChoice::kOriginal, SizeChoice::kOriginal, Depth::kGray4,
         SizeChoice::kFit160},
        {"web photo after a 320 fit", 720, 477, SizeChoice::kOriginal, SizeChoice::kFit320, Depth::kGray4,
         SizeChoice::kFit320},
        {"small picture keeps its own size", 300, 200, SizeChoice::kOriginal, SizeChoice::kFit320, Depth::kGray4,
         SizeChoice::kOriginal},
        {"largest picture of the guard", 257, 509, SizeChoice::kOriginal, SizeChoice::kFit160, Depth::kGray4,
         SizeChoice::kOriginal},
        {"one row more", 257, 510, SizeChoice::kOriginal, SizeChoice::kFit320, Depth::kGray4, SizeChoice::kFit320},
        {"a fit already chosen stays", 4000, 3000, SizeChoice::kFit320, SizeChoice::kFit160, Depth::kGray4,
         SizeChoice::kFit320},
        {"too wide for the record at 1 bit", 65530, 1, SizeChoice::kOriginal, SizeChoice::kFit160,
         Depth::kBlackWhite, SizeChoice::kFit160},
        {"the same width passes at 16 levels", 65530, 1, SizeChoice::kOriginal, SizeChoice::kFit160,
         Depth::kGray16, SizeChoice::kOriginal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SizeForChosenPicture(c.width, c.height, c.current, c.lastFit, c.depth), c.expected);
    }
}

TEST(SizeLabel, ShowsWhatWillBeWritten)
{
    struct Case {
        const char* name;
        int width, height;
        FitBox box;
        const char* expected;
    };
    // 3000 x 4000 into 320 x 320 scales by 320/4000 to 240 x 320; a picture that already fits or
    // fills the box shows its size once, and a zero size gives an empty label.
    const std::vector<Case> cases = {
        {"original size", 4000, 3000, FitBox{}, "4000 x 3000"},
        {"fitted", 4000, 3000, FitBox{160, 160}, "4000 x 3000 \xE2\x86\x92 160 x 120"},
        {"fitted upright", 3000, 4000, FitBox{320, 320}, "3000 x 4000 \xE2\x86\x92 240 x 320"},
        {"already fits: its own size once", 100, 80, FitBox{160, 160}, "100 x 80"},
        {"exactly the box", 160, 160, FitBox{160, 160}, "160 x 160"},
        {"no size", 0, 0, FitBox{160, 160}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SizeLabel(c.width, c.height, c.box), c.expected);
    }
}

TEST(FittedNoticeText, NamesTheBoxSwitchedTo)
{
    // Each fit names its square box; kOriginal gives an empty notice.
    EXPECT_EQ(FittedNoticeText(SizeChoice::kFit160), "Too large at its own size: fitted to 160 x 160");
    EXPECT_EQ(FittedNoticeText(SizeChoice::kFit320), "Too large at its own size: fitted to 320 x 320");
    EXPECT_EQ(FittedNoticeText(SizeChoice::kOriginal), "");
}

TEST(ConvertPicture, AppliesTheSizeGuardAndTheRecordLimitItself)
{
    struct Case {
        const char* name;
        int width, height;
        ConvertOptions options;
        std::optional<Refusal> refusal;
    };
    // 257 x 510 already fits 400 x 600, so it is not shrunk and stays 131070 pixels; with a box
    // set, the refusal is named for the fit.
    const std::vector<Case> cases = {
        {"largest picture of the guard", 257, 509, Boxed(0, 0), std::nullopt},
        {"one row more", 257, 510, Boxed(0, 0), Refusal::kTooLarge},
        {"named for the box it was fitted into", 257, 510, Boxed(400, 600), Refusal::kFitTooLarge},
        {"too tall for the record", 1, 65536, Boxed(0, 0), Refusal::kTooLarge},
        {"padded too wide at 1 bit", 65530, 1, Boxed(0, 0, Depth::kBlackWhite), Refusal::kTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ConvertPicture runs the guard on the picture it is given, with no file and no earlier
        // check.
        const Result<Bytes> database = ConvertPicture(Gradient(c.width, c.height), c.options, 0);
        ASSERT_EQ(database.Ok(), !c.refusal.has_value());
        if (c.refusal) {
            EXPECT_EQ(database.Error().refusal, *c.refusal);
        }
    }
}

TEST(ConvertPicture, IsDatedByItsArgumentAndGivesTheDialogsBytes)
{
    const CImageObject picture = Gradient(37, 23);
    ConvertOptions options;
    options.title = "Dated";
    options.compression = Compression::kLz77;
    // The date is written into the header, so two dates must give different bytes.
    const Result<Bytes> early = ConvertPicture(picture, options, 1000000000);
    const Result<Bytes> late = ConvertPicture(picture, options, 1234567890);
    ASSERT_TRUE(early.Ok());
    ASSERT_TRUE(late.Ok());
    EXPECT_NE(early.Value(), late.Value());
    PalmDatabase parsed;
    // ReadPalmDatabase returns 1 for a database it parses, as each use here expects.
    ASSERT_EQ(ReadPalmDatabase(late.Value().data(), late.Value().size(), parsed), 1);
    // The stages by hand, with the same date, give the same bytes.
    CImageObject levels;
    // Gray conversion with the gamma, halftoning in place to the depth, then packing with the
    // compression and title; BuildImageDatabase adds the date.
    ASSERT_EQ(MakeGrayImage(picture, options.gamma, levels), 1);
    HalftoneGrayImage(levels, options.depth, options.halftone);
    const Bytes record = BuildImageRecord(levels, options.depth, options.compression, options.title);
    EXPECT_EQ(late.Value(), BuildImageDatabase(record, options.title, 1234567890));
}

// Every front end dates its database through ConvertPicture: a date the header's 32-bit
// field (seconds since 1904) cannot hold is stored as the nearest one it can, in all three
// date fields, and is never wrapped round.
TEST(ConvertPicture, DatesOutsideTheFieldAreHeldToItsEnds)
{
    struct Case { std::int64_t unixTime; std::uint32_t stored; };
    // The field counts from -kPalmEpochOffset, which stores 0, so Unix 0 lands at the offset
    // itself; times past either end store 0 or 0xFFFFFFFF.
    const Case cases[] = {
        {0, 2082844800u},
        {kLatestDatabaseTime, 0xFFFFFFFFu},     // 2040-02-06 06:28:15 UTC
        {kLatestDatabaseTime + 1, 0xFFFFFFFFu},
        {3000000000, 0xFFFFFFFFu},              // 2065
        {-kPalmEpochOffset, 0u},                // 1904-01-01
        {-kPalmEpochOffset - 1, 0u},
        {-4000000000, 0u},
    };
    const CImageObject picture = Gradient(8, 8);
    ConvertOptions options;
    options.title = "dates";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unixTime);
        const Result<Bytes> database = ConvertPicture(picture, options, c.unixTime);
        ASSERT_TRUE(database.Ok());
        PalmDatabase parsed;
        ASSERT_EQ(ReadPalmDatabase(database.Value().data(), database.Value().size(), parsed), 1);
        // All three header dates take the one held value.
        EXPECT_EQ(parsed.createDate, c.stored);
        EXPECT_EQ(parsed.modifyDate, c.stored);
        EXPECT_EQ(parsed.backupDate, c.stored);
    }
}

TEST(ConvertPicture, RefusesWithTheReasonAndMakesNothing)
{
    const CImageObject picture = Gradient(8, 8);
    ConvertOptions gamma;
    gamma.title = "t";
    // Validate refuses gamma 2.5, and its message becomes the failure's reason.
    gamma.gamma = 2.5f;
    ConvertOptions title;
    // 64 characters, one over the 63 that DefaultTitle cuts at.
    title.title = std::string(64, 'x');
    ConvertOptions blank;
    // A title of spaces counts as blank and gives the enter-a-title reason.
    blank.title = "   ";
    const CImageObject empty;
    const Result<Bytes> badGamma = ConvertPicture(picture, gamma, 0);
    ASSERT_FALSE(badGamma.Ok());
    EXPECT_EQ(badGamma.Error().refusal, Refusal::kInvalidOptions);
    // The text is the refusal heading, a colon, then Validate's message for the same options.
    EXPECT_EQ(FailureText(badGamma.Error()), std::string(kInvalidOptionsText) + ": " + *Validate(gamma));
    const Result<Bytes> longTitle = ConvertPicture(picture, title, 0);
    ASSERT_FALSE(longTitle.Ok());
    EXPECT_EQ(longTitle.Error().refusal, Refusal::kInvalidOptions);
    const Result<Bytes> blankTitle = ConvertPicture(picture, blank, 0);
    ASSERT_FALSE(blankTitle.Ok());
    EXPECT_EQ(blankTitle.Error().refusal, Refusal::kInvalidOptions);
    EXPECT_EQ(FailureReason(blankTitle.Error()), kEnterTitleText);
    ConvertOptions titled;
    titled.title = "t";
    // A picture with no pixels and a valid title is refused as kWriteFailed, not at the option
    // check.
    const Result<Bytes> nothing = ConvertPicture(empty, titled, 0);
    ASSERT_FALSE(nothing.Ok());
    EXPECT_EQ(nothing.Error().refusal, Refusal::kWriteFailed);
}

TEST(StoredUncompressed, SaysWhenTheAskedCompressionWouldHaveBeenLarger)
{
    // Noise at 16 levels without halftoning: neither RLE nor LZ77 shortens it. A flat
    // picture shortens under both.
    CImageObject noise;
    noise.Create(64, 48, 24, 2);
    // A fixed-seed linear congruential generator makes the same noise on every run; its top byte
    // becomes the gray level.
    std::uint32_t state = 12345;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            state = state * 1103515245u + 12345u;
            const auto level = static_cast<std::uint8_t>(state >> 24);
            (void)noise.SetRGB(x, y, level, level, level);
        }
    CImageObject flat;
    flat.Create(64, 48, 24, 2);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            (void)flat.SetRGB(x, y, 200, 200, 200);
    struct Case {
        const char* name;
        const CImageObject* picture;
        Compression compression;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"noise under RLE", &noise, Compression::kRle, true},
        {"noise under LZ77", &noise, Compression::kLz77, true},
        {"noise with no compression asked for", &noise, Compression::kNone, false},
        {"flat under RLE", &flat, Compression::kRle, false},
        {"flat under LZ77", &flat, Compression::kLz77, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvertOptions options;
        options.title = "t";
        // Sixteen levels with no halftoning keep the noise as noise, so neither compression can
        // shorten it.
        options.depth = Depth::kGray16;
        options.halftone = Halftone::kNone;
        options.compression = c.compression;
        const Result<Bytes> database = ConvertPicture(*c.picture, options, 0);
        ASSERT_TRUE(database.Ok());
        // True only when a compression was asked for and the record was still kept uncompressed.
        EXPECT_EQ(StoredUncompressed(database.Value(), options), c.expected);
        // The answer is the record's own header byte, as a reader of the file finds it.
        PalmDatabase parsed;
        ASSERT_EQ(ReadPalmDatabase(database.Value().data(), database.Value().size(), parsed), 1);
        // Byte 32 of the first record is its compression byte, 0 meaning uncompressed; with kNone
        // asked for, a 0 there is not a fallback.
        EXPECT_EQ(parsed.records.at(0).data.at(32) == 0 && c.compression != Compression::kNone, c.expected);
    }
    // Bytes that are not a database, or a record too short for its header, say nothing.
    ConvertOptions rle;
    // Empty bytes, 100 zero bytes that do not parse, and a database with a 20-byte record all
    // answer false.
    EXPECT_FALSE(StoredUncompressed(Bytes{}, rle));
    EXPECT_FALSE(StoredUncompressed(Bytes(100, 0), rle));
    EXPECT_FALSE(StoredUncompressed(BuildImageDatabase(Bytes(20, 0), "short", 0), rle));
}

TEST(PreviewLevels, HasNoSizeGuardAndGivesLevelIndices)
{
    // Wider than the guard allows, which a preview still shows.
    const CImageObject picture = Gradient(600, 300);
    ConvertOptions options;
    options.depth = Depth::kGray4;
    const std::unique_ptr<CImageObject> levels = PreviewLevels(picture, options);
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(levels->GetWidth(), 600);
    EXPECT_EQ(levels->GetHeight(), 300);
    // Samples every fifth column and seventh row; at Depth::kGray4 indices run from 0 to 3, and
    // the gradient reaches 3.
    int highest = 0;
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 600; x += 5)
            highest = std::max(highest, levels->GetIndex(x, y));
    EXPECT_EQ(highest, 3);
    // A picture with no pixels gives no preview rather than a failure.
    EXPECT_EQ(PreviewLevels(CImageObject{}, options), nullptr);
}

TEST(FitPicture, FitsAsTheFileLoadDoesByThePicturesOwnSize)
{
    const CImageObject picture = Gradient(400, 300);
    // The declared 400 x 300 matches the picture, so the 160 x 160 box gives 160 x 120.
    const Result<std::unique_ptr<CImageObject>> fitted = FitPicture(picture, 400, 300, FitBox{160, 160});
    ASSERT_TRUE(fitted.Ok());
    EXPECT_EQ(fitted.Value()->GetWidth(), 160);
    EXPECT_EQ(fitted.Value()->GetHeight(), 120);
    // A copy already shrunk elsewhere is fitted by the size of the picture it came from.
    const Result<std::unique_ptr<CImageObject>> shrunk = FitPicture(picture, 4000, 1000, FitBox{160, 160});
    ASSERT_TRUE(shrunk.Ok());
    EXPECT_EQ(shrunk.Value()->GetWidth(), 160);
    EXPECT_EQ(shrunk.Value()->GetHeight(), 40);
    // An empty box leaves the declared width as it is.
    const Result<std::unique_ptr<CImageObject>> same = FitPicture(picture, 400, 300, FitBox{});
    ASSERT_TRUE(same.Ok());
    EXPECT_EQ(same.Value()->GetWidth(), 400);
    const Result<std::unique_ptr<CImageObject>> none = FitPicture(CImageObject{}, 400, 300, FitBox{160, 160});
    ASSERT_FALSE(none.Ok());
    EXPECT_EQ(none.Error().refusal, Refusal::kNotPicture);
}

TEST(DefaultTitle, CutsAtSixtyThreeCharactersNeverInsideOne)
{
    std::string accents;
    // Forty two-byte characters are 80 bytes but 40 characters, under the limit, so titles are
    // counted in characters.
    for (int i = 0; i < 40; ++i)
        accents += "\xC3\xA9";
    std::string seventy(70, 'a');
    std::string longAccents;
    for (int i = 0; i < 70; ++i)
        longAccents += "\xC3\xA9";
    struct Case {
        std::string fileName;
        std::string title;
    };
    // Only the last extension is dropped; seventy ASCII letters cut to 63, and seventy two-byte
    // characters cut to 63 characters, 126 bytes, never splitting one.
    const std::vector<Case> cases = {
        {"sample.png", "sample"},
        {"/photos/2024/beach.jpeg", "beach"},
        {"archive.tar.bmp", "archive.tar"},
        {"noextension", "noextension"},
        {accents + ".png", accents},  // 40 characters of two bytes each: all kept
        {seventy + ".jpg", std::string(63, 'a')},
        {longAccents + ".gif", longAccents.substr(0, 126)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(DefaultTitle(c.fileName), c.title);
        // Whatever the file name, TitleChars of the default title stays within kMaxTitleChars.
        EXPECT_LE(TitleChars(DefaultTitle(c.fileName)), kMaxTitleChars);
    }
}

TEST(FailureText, NamesTheRefusalThenTheReason)
{
    struct Case {
        Failure failure;
        std::string text;
    };
    // An empty reason prints the heading alone, a reason prints heading, colon, reason;
    // kNotPicture still says not a picture, and kUnknownType takes kNoReaderReason.
    const std::vector<Case> cases = {
        {{Refusal::kCannotOpen, "No such file or directory"}, "Fail to open the input file: No such file or directory"},
        {{Refusal::kNotPicture, {}}, "Fail to open the input file: not a picture"},
        {{Refusal::kNotPicture, kTooLargeToLoadReason}, "Fail to open the input file: too large to load"},
        {{Refusal::kUnknownType, {}}, std::string("Fail to open the input file: ") + kNoReaderReason},
        {{Refusal::kTooLarge, {}}, kTooLargeChooseFitText},
        {{Refusal::kFitTooLarge, {}}, kFitTooLargeText},
        {{Refusal::kInvalidOptions, "unknown depth 7"}, "Invalid conversion options: unknown depth 7"},
        {{Refusal::kWriteFailed, {}}, kWriteFailedText},
        {{Refusal::kWriteFailed, "Permission denied"}, "Fail to write the output file: Permission denied"},
        {{Refusal::kOutOfMemory, {}}, kOutOfMemoryText},
        {{Refusal::kNotDatabase, {}}, kNotDatabaseText},
        {{Refusal::kDamagedRecord, {}}, kDamagedRecordText},
        {{Refusal::kUnsupportedRecord, "unsupported image type 0x05"}, "Unsupported image record: unsupported image type 0x05"},
        {{Refusal::kDatabaseTooLarge, {}}, kDatabaseTooLargeText},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FailureText(c.failure), c.text);
}

TEST(ReadDatabaseFile, ClassifiesEachFailureOnce)
{
    const TempDir dir;
    ConvertOptions options;
    options.title = "t";
    // A real database from a 16 x 4 gradient, for the rows that should read cleanly.
    const Result<Bytes> good = ConvertPicture(Gradient(16, 4), options, 0);
    ASSERT_TRUE(good.Ok());
    WriteBytes(dir.Path("good.pdb"), good.Value());
    WriteBytes(dir.Path("text.pdb"), Bytes(100, 'a'));
    WriteBytes(dir.Path("claims.pdb"), DatabaseClaiming(400, 400));
    {
        // Larger than any database: refused before it is read.
        const Bytes big(static_cast<std::size_t>(kMaxImageDatabaseFileBytes) + 1, 0);
        WriteBytes(dir.Path("big.pdb"), big);
    }
    struct Case {
        const char* file;
        // Chooses whether only the header or the pixels too are read; claims.pdb fails only when
        // its pixels are asked for.
        RecordPart part;
        std::optional<Refusal> refusal;
    };
    // The 400 x 400 claim read for pixels comes back as a damaged record, not as too large.
    const std::vector<Case> cases = {
        {"good.pdb", RecordPart::kPixels, std::nullopt},
        {"good.pdb", RecordPart::kHeader, std::nullopt},
        {"claims.pdb", RecordPart::kPixels, Refusal::kDamagedRecord},
        {"text.pdb", RecordPart::kHeader, Refusal::kNotDatabase},
        {"big.pdb", RecordPart::kHeader, Refusal::kDatabaseTooLarge},
        {"missing.pdb", RecordPart::kHeader, Refusal::kCannotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ImageRecord record;
        PalmDatabase database;
        // A read that succeeds gives no Failure, and a failing read gives exactly one kind.
        const std::optional<Failure> failure = ReadDatabaseFile(dir.Path(c.file), &database, record, c.part);
        ASSERT_EQ(failure.has_value(), c.refusal.has_value());
        if (failure) {
            EXPECT_EQ(failure->refusal, *c.refusal);
        }
    }
}

// What is refused before any reader runs, for the conversion and the thumbnailer alike: a
// name without reader, anything that is not a regular file whatever its extension, and a
// HEIF file when libheif cannot be loaded, with the package to install.
TEST(InputRefusal, RefusesUnknownNamesNonFilesAndHeifWithoutTheLibrary)
{
    const TempDir dir;
    // Two bytes that open a BMP are enough, since InputRefusal runs no reader.
    WriteBytes(dir.Path("plain.bmp"), {'B', 'M'});
    WriteBytes(dir.Path("photo.heic"), {0, 0, 0, 24, 'f', 't', 'y', 'p'});
    WriteBytes(dir.Path("notes.txt"), {'B', 'M'});
    ASSERT_EQ(::mkfifo(dir.Path("fifo.heic").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.Path("folder.png"));
    // A symlink to /dev/zero stands for a device; the refusal follows the link.
    std::filesystem::create_symlink("/dev/zero", dir.Path("zero.pdb"));
    // Reports every reader present except HEIF.
    const auto withoutHeif = [](int type) { return type != kFileTypeHeif; };
    const std::string notRegular = "Fail to open the input file: not a regular file (a FIFO, a device or a folder)";
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> text;
    };
    // fifo.heic is refused as not a regular file rather than for the missing library, so the
    // file-kind check comes first; notes.txt opens like a BMP, but its extension has no reader.
    const Case cases[] = {
        {"a regular file", dir.Path("plain.bmp"), std::nullopt},
        {"a missing file, with the system's reason", dir.Path("missing.bmp"),
         std::string("Fail to open the input file: ") + std::strerror(ENOENT)},
        {"an unknown extension, whatever the file holds", dir.Path("notes.txt"),
         "Fail to open the input file: unknown extension, not a picture this program reads"},
        {"HEIF without libheif", dir.Path("photo.heic"), std::string(kHeifLibraryMissing)},
        {"a FIFO, whatever its extension", dir.Path("fifo.heic"), notRegular},
        {"a folder", dir.Path("folder.png"), notRegular},
        {"a device", dir.Path("zero.pdb"), notRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Failure> refusal = InputRefusal(c.path, withoutHeif);
        // The full failure text is compared, or its absence for the regular file.
        EXPECT_EQ(refusal ? std::optional<std::string>(FailureText(*refusal)) : std::nullopt, c.text);
    }
    // The HEIF message names libheif1, the package to install.
    EXPECT_NE(std::string(kHeifLibraryMissing).find("libheif1"), std::string::npos);
    // The process's own library decides when no check is given.
    EXPECT_EQ(InputRefusal(dir.Path("photo.heic")).has_value(), !ReaderAvailable(kFileTypeHeif));
}
