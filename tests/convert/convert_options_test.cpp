/*
 * Tests for the conversion options and the stages that use them. They check that Validate returns
 * a reason string for any option out of range and nothing for valid ones. They check that
 * ParseGamma accepts only plain decimals inside the gamma range, that the int-to-list converters
 * accept only listed codes, and that the size choices map to their boxes. The pipeline tests check
 * that MakeGrayImage, HalftoneGrayImage, BuildImageRecord and BuildImageDatabase, called in that
 * order, give the same bytes as ConvertPicture and the one-call ConvertImage wrapper. They also
 * check that invalid options produce a refusal and no file.
 */
#include "convert/convert_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convert/convert_image.h"
#include "convert/image_record.h"
#include "convert/messages.h"
#include "convert/palm_database.h"
#include "image/image_object.h"
#include "support/fixtures/picture_writers.h"
#include "support/test_env.h"

TEST(ConvertOptions, DefaultsAreValidAndTheFirstStartSettings)
{
    // A default-built options object has no title, so Validate refuses it with the title prompt
    // until a title is set, as the titled copy below shows.
    const ConvertOptions options;
    EXPECT_EQ(options.depth, Depth::kGray4);
    EXPECT_EQ(options.halftone, Halftone::kErrorDiffusion);
    EXPECT_EQ(options.compression, Compression::kRle);
    EXPECT_FLOAT_EQ(options.gamma, 1.2f);
    // The title comes from the picture; without one the database would have no name.
    EXPECT_EQ(Validate(options), std::optional<std::string>(kEnterTitleText));
    ConvertOptions titled;
    titled.title = "t";
    EXPECT_FALSE(Validate(titled).has_value());
}

TEST(ConvertOptions, ValidateRefusesEachValueOutsideItsRange)
{
    struct Case { const char* name; ConvertOptions options; bool valid; };
    // Each case starts from a titled default, which validates, so the single change made by the
    // case decides the outcome.
    const auto with = [](auto change) {
        ConvertOptions options;
        options.title = "t";
        change(options);
        return options;
    };
    const std::vector<Case> cases = {
        {"lowest gamma", with([](ConvertOptions& o) { o.gamma = kMinGamma; }), true},
        {"highest gamma", with([](ConvertOptions& o) { o.gamma = kMaxGamma; }), true},
        {"gamma below", with([](ConvertOptions& o) { o.gamma = 0.19f; }), false},
        {"gamma above", with([](ConvertOptions& o) { o.gamma = 2.01f; }), false},
        {"gamma NaN", with([](ConvertOptions& o) { o.gamma = std::nanf(""); }), false},
        {"63 characters", with([](ConvertOptions& o) { o.title = std::string(63, 'a'); }), true},
        {"64 characters", with([](ConvertOptions& o) { o.title = std::string(64, 'a'); }), false},
        // Two bytes a character in UTF-8: the limit counts characters, as the title box does.
        {"63 two-byte characters", with([](ConvertOptions& o) {
             // The title is cleared first because it starts as "t". Keeping it would give 64
             // characters, one past the limit.
             o.title.clear();
             for (int i = 0; i < 63; ++i)
                 o.title += "\xC3\xA9";
         }), true},
        {"depth 3", with([](ConvertOptions& o) { o.depth = static_cast<Depth>(3); }), false},
        {"depth -1", with([](ConvertOptions& o) { o.depth = static_cast<Depth>(-1); }), false},
        {"halftone 3, auto", with([](ConvertOptions& o) { o.halftone = Halftone::kAuto; }), true},
        {"halftone 4", with([](ConvertOptions& o) { o.halftone = static_cast<Halftone>(4); }), false},
        {"compression 5", with([](ConvertOptions& o) { o.compression = static_cast<Compression>(5); }), false},
        {"compression -1", with([](ConvertOptions& o) { o.compression = static_cast<Compression>(-1); }), false},
        {"fit 160 x 160", with([](ConvertOptions& o) { o.fit = {160, 160}; }), true},
        {"fit 1 x 65535", with([](ConvertOptions& o) { o.fit = {1, kMaxFitSide}; }), true},
        {"fit with one side 0", with([](ConvertOptions& o) { o.fit = {160, 0}; }), false},
        {"fit side above 65535", with([](ConvertOptions& o) { o.fit = {65536, 10}; }), false},
        {"fit side negative", with([](ConvertOptions& o) { o.fit = {-1, -1}; }), false},
        {"empty title", with([](ConvertOptions& o) { o.title.clear(); }), false},
        {"spaces only", with([](ConvertOptions& o) { o.title = " \t "; }), false},
        {"no-break spaces only", with([](ConvertOptions& o) { o.title = "\xC2\xA0 \xC2\xA0"; }), false},
        {"a letter among spaces", with([](ConvertOptions& o) { o.title = "  x "; }), true},
        {"31-character database name", with([](ConvertOptions& o) { o.databaseName = std::string(31, 'd'); }), true},
        {"32-character database name", with([](ConvertOptions& o) { o.databaseName = std::string(32, 'd'); }), false},
        {"31 two-byte characters of database name", with([](ConvertOptions& o) {
             for (int i = 0; i < 31; ++i)
                 o.databaseName += "\xC3\xA9";
         }), true},
        {"every listed value", with([](ConvertOptions& o) {
             // A combination other than the defaults, with every value taken from its list, must
             // also validate.
             o.depth = Depth::kBlackWhite;
             o.halftone = Halftone::kNone;
             o.compression = Compression::kLz77;
         }), true},
    };
    // A valid case must give no reason, and every refusal must carry non-empty text for the user
    // to see.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> reason = Validate(c.options);
        EXPECT_EQ(!reason.has_value(), c.valid);
        if (reason) {
            EXPECT_FALSE(reason->empty());
        }
    }
}

TEST(ConvertOptions, GammaTextIsAPlainDecimalInsideTheRange)
{
    // This is the range text shown to the user; it matches kMinGamma and kMaxGamma as accepted in
    // the cases below.
    EXPECT_EQ(GammaRangeText(), "0.2 to 2.0");
    struct Case { const char* text; std::optional<float> gamma; };
    // Accepted forms are an optional single plus sign, digits with or without a point on either
    // side, and surrounding spaces. Exponents, hex, nan and inf, commas, a second point or sign,
    // inner spaces, and blank text are all refused.
    const Case cases[] = {
        {"1.2", 1.2f},   {"0.2", 0.2f},     {"2.0", 2.0f},      {"2", 2.0f},
        {".5", 0.5f},    {"1.", 1.0f},      {"+0.7", 0.7f},     {" 1.5 ", 1.5f},
        {"0001.00", 1.0f},        {"0.05e", std::nullopt}, {"00.2000", 0.2f},
        // Digits past what a double holds exactly change nothing a float can tell.
        {"1.2000000000000000000000001", 1.2f}, {"1.99999999999999999999", 2.0f},
        {"0.0000000000000000000000000000001", std::nullopt}, {"1000000000000000000000", std::nullopt},
        // The ends are compared as the converter holds the value, a 32-bit float.
        {"0.200000001", 0.2f}, {"2.00000001", 2.0f},
        {"0.19", std::nullopt}, {"2.01", std::nullopt}, {"0", std::nullopt},
        {"-1.0", std::nullopt}, {"1e0", std::nullopt},  {"1E0", std::nullopt},
        {"1,2", std::nullopt},  {"1.2.3", std::nullopt}, {"1.2x", std::nullopt},
        {"nan", std::nullopt},  {"inf", std::nullopt},  {"0x1p0", std::nullopt},
        {"", std::nullopt},     {" ", std::nullopt},    {".", std::nullopt},
        {"+", std::nullopt},    {"++1", std::nullopt},  {"1 2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        const std::optional<float> gamma = ParseGamma(c.text);
        // An assert is used because a mismatch in acceptance would make the value check below
        // dereference an empty optional.
        ASSERT_EQ(gamma.has_value(), c.gamma.has_value());
        if (gamma) {
            EXPECT_FLOAT_EQ(*gamma, *c.gamma);
            // Every parsed value must also pass Validate, so the parser and the validator agree at
            // the ends. For example, "2.00000001" becomes the float 2.0 and is accepted.
            ConvertOptions options;
            options.title = "t";
            options.gamma = *gamma;
            EXPECT_FALSE(Validate(options).has_value());
        }
    }
}

TEST(ConvertOptions, ListNumbersConvertOnlyInsideTheirLists)
{
    // The range -2 to 5 goes past both ends of every list, so negative codes and codes just above
    // each list are tried.
    for (int value = -2; value <= 5; ++value) {
        SCOPED_TRACE(value);
        // Depth, compression and size choice have three entries each, codes 0 to 2.
        const bool listed = value >= 0 && value <= 2;
        EXPECT_EQ(DepthFromInt(value).has_value(), listed);
        // The halftoning list ends with Auto.
        EXPECT_EQ(HalftoneFromInt(value).has_value(), value >= 0 && value <= 3);
        EXPECT_EQ(CompressionFromInt(value).has_value(), listed);
        EXPECT_EQ(SizeChoiceFromInt(value).has_value(), listed);
        // A listed code converts back to the same integer, so the enum values equal their list
        // positions.
        if (listed) {
            EXPECT_EQ(static_cast<int>(*SizeChoiceFromInt(value)), value);
            EXPECT_EQ(static_cast<int>(*DepthFromInt(value)), value);
            EXPECT_EQ(static_cast<int>(*HalftoneFromInt(value)), value);
            EXPECT_EQ(static_cast<int>(*CompressionFromInt(value)), value);
        }
    }
}

TEST(ConvertOptions, SizeChoicesAreTheHandheldScreens)
{
    EXPECT_TRUE(BoxOf(SizeChoice::kOriginal).IsOriginal());
    EXPECT_EQ(BoxOf(SizeChoice::kFit160).width, 160);
    EXPECT_EQ(BoxOf(SizeChoice::kFit160).height, 160);
    EXPECT_EQ(BoxOf(SizeChoice::kFit320).width, 320);
    EXPECT_EQ(BoxOf(SizeChoice::kFit320).height, 320);
    // The default fit is the original size, so a default conversion does not resize.
    EXPECT_TRUE(ConvertOptions{}.fit.IsOriginal());
}

// The stages give the file that the one-call wrapper gives, and the in-memory database is
// the file's bytes.
TEST(ConvertPipeline, StagesGiveTheWrapperBytes)
{
    // The time is pinned so that the wrapper's file and DatabaseTimeNow carry the same stamp. The
    // last comparison uses the same number, 1000000000, directly.
    ScopedEnv epoch("SOURCE_DATE_EPOCH", "1000000000");
    CImageObject picture;
    picture.Create(21, 9, 24, -1);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 21; ++x)
            ASSERT_EQ(picture.SetRGB(x, y, static_cast<std::uint8_t>(x * 12), static_cast<std::uint8_t>(y * 28),
                                     static_cast<std::uint8_t>((x * y) & 0xFF)),
                      1);
    }
    const TempDir dir;
    for (const Compression compression : {Compression::kNone, Compression::kRle, Compression::kLz77}) {
        SCOPED_TRACE(static_cast<int>(compression));
        ConvertOptions options;
        options.depth = Depth::kGray16;
        options.halftone = Halftone::kOrdered;
        options.compression = compression;
        options.gamma = 0.8f;
        options.title = "stages";
        // The value -99 is not an outcome the wrapper reports, so the check below fails if the
        // wrapper never sets it.
        int outcome = -99;
        (void)ConvertImage(kDepthGray16, picture, dir.Path("wrapper.pdb").c_str(), "stages",
                           static_cast<int>(compression), kDitherOrdered, 0.8f, &outcome);
        ASSERT_EQ(outcome, kConvertWritten);
        // The in-memory database must equal the wrapper's file byte for byte.
        const Result<std::vector<std::uint8_t>> stages = ConvertPicture(picture, options, DatabaseTimeNow());
        ASSERT_TRUE(stages.Ok());
        EXPECT_EQ(stages.Value(), ReadBytes(dir.Path("wrapper.pdb")));

        // The stages are run by hand in the order ConvertPicture needs: gray with gamma, halftone
        // in place, pack the record, then wrap it in a database.
        CImageObject levels;
        ASSERT_EQ(MakeGrayImage(picture, options.gamma, levels), 1);
        HalftoneGrayImage(levels, options.depth, options.halftone);
        const std::vector<std::uint8_t> record =
            BuildImageRecord(levels, options.depth, options.compression, options.title);
        ASSERT_FALSE(record.empty());
        EXPECT_EQ(BuildImageDatabase(record, options.title, 1000000000), ReadBytes(dir.Path("wrapper.pdb")));
    }
}

TEST(ConvertPipeline, InvalidOptionsWriteNothing)
{
    CImageObject picture;
    // The picture is valid, so each refusal below comes from the options alone.
    picture.Create(8, 8, 8, 4);
    const TempDir dir;
    // Both option sets also keep the empty default title. The checks therefore test the refusal
    // kind and that some detail is given, not which rule is named.
    ConvertOptions badCompression;
    badCompression.compression = static_cast<Compression>(5);
    ConvertOptions badGamma;
    badGamma.gamma = 3.0f;
    for (const ConvertOptions& options : {badCompression, badGamma}) {
        // The time argument does not matter here, because the options are refused before anything
        // is built.
        const Result<std::vector<std::uint8_t>> database = ConvertPicture(picture, options, 0);
        ASSERT_FALSE(database.Ok());
        EXPECT_EQ(database.Error().refusal, Refusal::kInvalidOptions);
        EXPECT_FALSE(database.Error().detail.empty());
    }
    int outcome = -99;
    (void)ConvertImage(kDepthGray4, picture, dir.Path("a.pdb").c_str(), "", kCompressRle, kDitherDiffusion, 3.0f,
                       &outcome);
    EXPECT_EQ(outcome, kConvertInvalidOptions);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("a.pdb")));
    // The record stage refuses the code on its own too.
    EXPECT_TRUE(BuildImageRecord(picture, Depth::kGray4, static_cast<Compression>(7), "x").empty());
}
