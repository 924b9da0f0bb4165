/*
 * Exercises the conversion job in two stages. PlanPictures turns a ConversionRequest into one
 * PlannedPicture per input, settling output paths, database names and refusals before any file is
 * read. RunPicture or RunPictureFrom then carries out one plan under RunSettings and a cancel
 * flag. OutcomeLine and WrittenLine turn a plan and its PictureOutcome into the single report line
 * a front end prints. ExpandInputs, case folding of database names and a second run over a folder
 * that already holds the first run's databases are checked too, with files in a TempDir and a
 * fixed unixTime so written bytes can be compared.
 */
#include "convert/conversion_job.h"

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "convert/messages.h"
#include "convert/palm_database.h"
#include "convert/text_encoding.h"
#include "image/image_object.h"
#include "support/fixtures/picture_writers.h"
#include "support/test_env.h"

namespace {

// Eight by six 24-bit BMP; the channels x*30 and y*40 peak at 210 and 200, so the casts never
// wrap.
std::vector<std::uint8_t> SmallBmp()
{
    return MakeBmp24(8, 6, [](int x, int y) { return Rgb{static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 40), 90}; });
}

// Gathers each plan's output path in plan order so a whole plan compares against one expected
// vector.
std::vector<std::string> Outputs(const std::vector<PlannedPicture>& pictures)
{
    std::vector<std::string> outputs;
    for (const PlannedPicture& picture : pictures)
        outputs.push_back(picture.output);
    return outputs;
}

}  // namespace

TEST(ConversionJobPlan, NamesAndOutputsAreHandedOutInOrderIgnoringCaseAsTheHandheldDoes)
{
    // One row: the inputs, the output folder (empty keeps each output beside its input), then the
    // outputs and database names expected in order.
    struct Case {
        const char* name;
        std::vector<std::string> inputs;
        std::string folder;
        std::vector<std::string> outputs;
        std::vector<std::string> databaseNames;
    };
    // In the last row the third input folds to the first's name x, and x 2 is already proposed by
    // p/x 2.png, so it is handed x 3; in the row of one stem, a.jpg and A.png clash ignoring case
    // and the second keeps its own spelling plus " 2".
    const std::vector<Case> cases = {
        {"beside each input", {"a/x.png", "b/y.jpg"}, "", {"a/x.pdb", "b/y.pdb"}, {"x", "y"}},
        {"one folder, one file name", {"d1/IMG_0001.jpg", "d2/IMG_0001.jpg"}, "out",
         {"out/IMG_0001.pdb", "out/IMG_0001 2.pdb"}, {"IMG_0001", "IMG_0001 2"}},
        {"accented letters differ only in case", {"d1/\xC3\x89.png", "d2/\xC3\xA9.png"}, "out",
         {"out/\xC3\x89.pdb", "out/\xC3\xA9 2.pdb"}, {"\xC3\x89", "\xC3\xA9 2"}},
        {"two pictures of one stem beside each other", {"p/a.jpg", "p/A.png"}, "", {"p/a.pdb", "p/A 2.pdb"},
         {"a", "A 2"}},
        {"a numbered name already proposed", {"o/x.png", "p/x 2.png", "q/x.png"}, "o",
         {"o/x.pdb", "o/x 2.pdb", "o/x 3.pdb"}, {"x", "x 2", "x 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionRequest request;
        request.inputs = c.inputs;
        request.outputFolder = c.folder;
        // No files exist at these paths, and planning still succeeds with no refusal, so the plan
        // is made from names alone.
        const std::vector<PlannedPicture> pictures = PlanPictures(request);
        ASSERT_EQ(pictures.size(), c.inputs.size());
        EXPECT_EQ(Outputs(pictures), c.outputs);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            EXPECT_EQ(pictures[i].databaseName.name, c.databaseNames[i]);
            EXPECT_FALSE(pictures[i].refusal);
        }
    }
}

TEST(ConversionJobPlan, ARenamedOutputKeepsWhatItWasToBeCalled)
{
    ConversionRequest request;
    // The two inputs differ only in letter case, so with one output folder the second clashes with
    // the first.
    request.inputs = {"d1/IMG_0001.jpg", "d2/img_0001.jpg"};
    request.outputFolder = "out";
    const std::vector<PlannedPicture> pictures = PlanPictures(request);
    // renamedOutputFrom stays empty for an output that kept its path and otherwise holds the path
    // it would have had, in its own input's spelling.
    EXPECT_EQ(pictures[0].renamedOutputFrom, "");
    EXPECT_EQ(pictures[1].renamedOutputFrom, "out/img_0001.pdb");
    EXPECT_EQ(pictures[1].output, "out/img_0001 2.pdb");
}

TEST(ConversionJobPlan, TakenNamesAreNeverHandedOut)
{
    ConversionRequest request;
    request.inputs = {"cam/IMG_0001.jpg"};
    request.keepBytes = true;
    // IMG_0001 matches the taken img_0001 ignoring case, so the name gets " 2" while wanted keeps
    // the name the picture asked for.
    const std::vector<PlannedPicture> pictures = PlanPictures(request, TakenNames{{"img_0001"}, {}});
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].databaseName.name, "IMG_0001 2");
    EXPECT_EQ(pictures[0].databaseName.wanted, "IMG_0001");
}

TEST(ConversionJobPlan, RefusesWhatIsKnownBeforeReading)
{
    TempDir dir;
    // Three known bytes, so the end of the test can show that a refused run left the file
    // untouched.
    WriteBytes(dir.Path("pic.pdb"), {1, 2, 3});
    WriteBytes(dir.Path("x.bmp"), SmallBmp());
    ConversionRequest request;
    // The stem of " .bmp" is one space, a blank title; pic.pdb would be written to pic.pdb beside
    // itself; x.bmp is the only input the plan accepts.
    request.inputs = {dir.Path(" .bmp"), dir.Path("pic.pdb"), dir.Path("x.bmp")};
    const std::vector<PlannedPicture> pictures = PlanPictures(request);
    ASSERT_EQ(pictures.size(), 3u);
    ASSERT_TRUE(pictures[0].refusal);
    EXPECT_EQ(pictures[0].refusal->refusal, Refusal::kBlankTitle);
    EXPECT_TRUE(pictures[0].databaseName.name.empty());
    ASSERT_TRUE(pictures[1].refusal);
    EXPECT_EQ(pictures[1].refusal->refusal, Refusal::kOutputIsInput);
    EXPECT_FALSE(pictures[2].refusal);

    // Every front end shows the same line for them, whoever runs the job.
    const std::atomic<bool> never{false};
    // A planned refusal passes through RunPicture as it is, and OutcomeLine heads its text with
    // the input path and a colon.
    EXPECT_EQ(OutcomeLine(pictures[0], RunPicture(pictures[0], RunSettings{}, never)),
              dir.Path(" .bmp") + ": " + kEnterTitleText);
    EXPECT_EQ(OutcomeLine(pictures[1], RunPicture(pictures[1], RunSettings{}, never)),
              dir.Path("pic.pdb") + ": " + kOutputIsInputText);
    // The output-is-input refusal left the input's bytes as they were.
    EXPECT_EQ(ReadBytes(dir.Path("pic.pdb")), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(ConversionJobRun, WritesKeepsAndRefusesAsPlanned)
{
    TempDir dir;
    WriteBytes(dir.Path("x.bmp"), SmallBmp());
    ConversionRequest request;
    request.inputs = {dir.Path("x.bmp"), dir.Path("missing.bmp")};
    const std::vector<PlannedPicture> pictures = PlanPictures(request);
    RunSettings settings;
    // A fixed date makes the written database the same bytes every time, which the keepBytes
    // comparison below needs.
    settings.unixTime = 1700000000;
    const std::atomic<bool> never{false};

    const PictureOutcome written = RunPicture(pictures[0], settings, never);
    ASSERT_TRUE(written.written) << OutcomeLine(pictures[0], written);
    EXPECT_EQ(written.path, dir.Path("x.pdb"));
    // rfind at position 0 checks that the line begins with input, arrow, output; notes may follow.
    EXPECT_EQ(OutcomeLine(pictures[0], written).rfind(dir.Path("x.bmp") + " -> " + dir.Path("x.pdb"), 0), 0u);
    const std::vector<std::uint8_t> onDisk = ReadBytes(dir.Path("x.pdb"));
    ASSERT_FALSE(onDisk.empty());

    // The page's way: the same bytes handed back, nothing written.
    request.keepBytes = true;
    // Planned again with keepBytes set; the earlier output is removed first, so the run can be
    // seen not to write it.
    const std::vector<PlannedPicture> kept = PlanPictures(request);
    std::filesystem::remove(dir.Path("x.pdb"));
    const PictureOutcome bytes = RunPicture(kept[0], settings, never);
    ASSERT_TRUE(bytes.written);
    EXPECT_EQ(bytes.database, onDisk);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("x.pdb")));

    // The second input never existed: the failure is kCannotOpen and the outcome's path is the
    // input, not the planned output.
    const PictureOutcome missing = RunPicture(pictures[1], settings, never);
    EXPECT_FALSE(missing.written);
    ASSERT_TRUE(missing.failure);
    EXPECT_EQ(missing.failure->refusal, Refusal::kCannotOpen);
    EXPECT_EQ(missing.path, dir.Path("missing.bmp"));

    // A cancel flag already set makes the run report cancelled without writing.
    const std::atomic<bool> cancel{true};
    const PictureOutcome cancelled = RunPicture(pictures[0], settings, cancel);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(cancelled.written);
}

TEST(ConversionJobRun, APictureDecodedAlreadyGivesTheBytesOfTheFile)
{
    TempDir dir;
    WriteBytes(dir.Path("x.bmp"), SmallBmp());
    ConversionRequest request;
    request.inputs = {dir.Path("x.bmp")};
    request.keepBytes = true;
    const std::vector<PlannedPicture> pictures = PlanPictures(request);
    RunSettings settings;
    settings.unixTime = 1700000000;
    const std::atomic<bool> never{false};
    // The file-based run gives the reference bytes for the same plan and date.
    const PictureOutcome fromFile = RunPicture(pictures[0], settings, never);
    const Result<std::unique_ptr<CImageObject>> loaded = LoadPictureFor(dir.Path("x.bmp"), settings.options);
    ASSERT_TRUE(loaded);
    // RunPictureFrom converts a picture the caller already holds and skips the load.
    const PictureOutcome fromPicture = RunPictureFrom(pictures[0], *loaded.Value(), settings);
    ASSERT_TRUE(fromPicture.written);
    EXPECT_EQ(fromPicture.database, fromFile.database);

    // The size guard holds for the picture's own size, whatever copy the caller holds.
    const PictureOutcome tooLarge = RunPictureFrom(pictures[0], *loaded.Value(), settings, 4000, 3000);
    ASSERT_TRUE(tooLarge.failure);
    EXPECT_EQ(tooLarge.failure->refusal, Refusal::kTooLarge);
}

TEST(ConversionJobReport, OneLineWithEveryNote)
{
    PlannedPicture picture;
    picture.input = "b/IMG_0001.jpg";
    picture.output = "out/IMG_0001 2.pdb";
    picture.databaseName = DatabaseName{"IMG_0001 2", "IMG_0001"};
    picture.renamedOutputFrom = "out/IMG_0001.pdb";
    PictureOutcome outcome;
    outcome.written = true;
    outcome.path = picture.output;
    outcome.storedUncompressed = true;
    // The two uses show the order of the fields: queue owner, success flag, queued names it
    // replaces, error text.
    outcome.queue = QueueOutcome{"Zo\xC3\xAB", true, {"IMG_0001 2"}, {}};
    // Every note follows the arrow inside one parenthesis, separated by semicolons, in the order
    // shown.
    EXPECT_EQ(OutcomeLine(picture, outcome),
              "b/IMG_0001.jpg -> out/IMG_0001 2.pdb (stored uncompressed: smaller; renamed \"IMG_0001 2\": "
              "\"IMG_0001\" is taken; another picture writes \"IMG_0001.pdb\"; queued for Zo\xC3\xAB, replacing the "
              "queued \"IMG_0001 2\")");
    EXPECT_TRUE(outcome.Succeeded());

    // A failed queue makes the outcome unsuccessful although the file was written, and the line
    // then leads with the output path.
    outcome.queue = QueueOutcome{"ann", false, {}, "/card/HotSync/ann: No such file or directory"};
    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_EQ(OutcomeLine(picture, outcome),
              "out/IMG_0001 2.pdb: converted, but not queued for ann: /card/HotSync/ann: No such file or directory");
    // The written line still says what was written.
    EXPECT_EQ(WrittenLine(picture, outcome).rfind("b/IMG_0001.jpg -> out/IMG_0001 2.pdb (", 0), 0u);

    PictureOutcome refused;
    refused.path = picture.input;
    // An empty reason, so the line rests on the refusal's own text alone.
    refused.failure = Failure{Refusal::kTooLarge, {}};
    // A headline of two lines is one line.
    EXPECT_EQ(OutcomeLine(picture, refused).find('\n'), std::string::npos);
}

TEST(CaseFolding, CoversEveryLetterTheHandheldStores)
{
    struct Case { const char* upper; const char* lower; };
    // The first rows fold letters beyond ASCII; the last three show what folding leaves as it is.
    const Case cases[] = {
        {"IMG", "img"}, {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}, {"\xC3\x80\xC3\x9E", "\xC3\xA0\xC3\xBE"},
        {"\xC5\xA0\xC5\x92\xC5\xBD\xC5\xB8", "\xC5\xA1\xC5\x93\xC5\xBE\xC3\xBF"},
        {"\xC3\x97", "\xC3\x97"},          // × has no lower case
        {"\xCE\xA9", "\xCE\xA9"},          // a letter the handheld does not store stays
        {"\xFF" "A", "\xFF" "a"},          // an invalid byte stays, the rest folds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upper);
        EXPECT_EQ(FoldCaseUtf8(c.upper), c.lower);
    }
    // Names that differ only in case share one key, while two distinct characters that do not fold
    // into each other keep different keys.
    EXPECT_EQ(DatabaseNameKey("\xC3\x89t\xC3\xA9"), DatabaseNameKey("\xC3\xA9t\xC3\xA9"));
    EXPECT_NE(DatabaseNameKey("\xC3\x97"), DatabaseNameKey("\xC3\xB7"));
}

TEST(ConversionJobInputs, AFolderStandsForTheFilesDirectlyInsideIt)
{
    TempDir dir;
    // A subfolder holding a picture shows that expansion does not descend.
    std::filesystem::create_directories(dir.Path("camera/sub"));
    // Each file holds one byte: expansion looks at entries, not contents, and notes.txt is kept
    // although no reader takes it.
    for (const char* name : {"camera/b.jpg", "camera/A.png", "camera/notes.txt", "camera/sub/deep.jpg", "x.bmp"})
        WriteBytes(dir.Path(name), {1});
    // camera/b.jpg is named both through its folder and on its own.
    const std::vector<std::string> inputs =
        ExpandInputs({dir.Path("x.bmp"), dir.Path("camera"), dir.Path("camera/b.jpg")});
    // Sorted ignoring case; the subfolder left; a file also named on its own taken once,
    // where it was named; a file of no picture kind kept for its run to refuse.
    EXPECT_EQ(inputs, (std::vector<std::string>{dir.Path("x.bmp"), dir.Path("camera/A.png"),
                                                dir.Path("camera/notes.txt"), dir.Path("camera/b.jpg")}));
}

// A second run over a folder of pictures and the databases the first run wrote beside them:
// the databases are the pictures' results, not pictures, and the second run writes what the
// first wrote.
TEST(ConversionJobPlan, ASecondRunTakesTheFirstRunsDatabasesForItsResults)
{
    TempDir dir;
    std::filesystem::create_directories(dir.Path("camera"));
    WriteBytes(dir.Path("camera/IMG_0001.bmp"), SmallBmp());
    WriteBytes(dir.Path("camera/IMG_0002.bmp"), SmallBmp());
    ConversionRequest request;
    request.inputs = ExpandInputs({dir.Path("camera")});
    RunSettings settings;
    settings.unixTime = 1700000000;
    const std::atomic<bool> never{false};
    std::vector<std::vector<std::uint8_t>> firstRun;
    // The first run writes each database beside its picture in camera.
    for (const PlannedPicture& picture : PlanPictures(request)) {
        ASSERT_TRUE(RunPicture(picture, settings, never).written);
        firstRun.push_back(ReadBytes(picture.output));
    }

    request.inputs = ExpandInputs({dir.Path("camera")});
    // The folder now lists two pictures and two databases, sorted so each database follows its own
    // picture.
    ASSERT_EQ(request.inputs.size(), 4u);
    const std::vector<PlannedPicture> second = PlanPictures(request);
    std::vector<std::string> lines;
    std::vector<std::vector<std::uint8_t>> secondRun;
    for (const PlannedPicture& picture : second) {
        const PictureOutcome outcome = RunPicture(picture, settings, never);
        EXPECT_TRUE(outcome.Succeeded()) << OutcomeLine(picture, outcome);
        lines.push_back(OutcomeLine(picture, outcome));
        // Only pictures write; a result entry succeeds without writing, so secondRun holds two
        // databases.
        if (outcome.written)
            secondRun.push_back(ReadBytes(picture.output));
    }
    // Same date and options, so the rewritten databases match the first run byte for byte.
    EXPECT_EQ(secondRun, firstRun);
    EXPECT_EQ(lines[0], dir.Path("camera/IMG_0001.bmp") + " -> " + dir.Path("camera/IMG_0001.pdb") +
                            " (stored uncompressed: smaller)");
    EXPECT_EQ(lines[1], dir.Path("camera/IMG_0001.pdb") + ": the result of " + dir.Path("camera/IMG_0001.bmp") +
                            ", replaced");
    // A result entry gets no database name of its own.
    EXPECT_EQ(second[1].databaseName.name, "");
    EXPECT_EQ(second[2].databaseName.name, "IMG_0002");

    // A database named on its own is still a picture.
    request.inputs = {dir.Path("camera/IMG_0001.pdb")};
    // With one named output, the database is taken as a picture to convert into copy.pdb.
    request.output = dir.Path("copy.pdb");
    const std::vector<PlannedPicture> alone = PlanPictures(request);
    EXPECT_TRUE(alone[0].resultOf.empty());
    EXPECT_FALSE(alone[0].refusal);
}
