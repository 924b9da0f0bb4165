// The page's one door into the engine, in each of the page's workers. A picture file is put
// into the module's file system as it was chosen (web/pictures.js) and read there by the
// engine's own load, exactly as the tool reads it: the format
// table's sniffers and header readers, the desktop's decoders (libjpeg-turbo, libpng,
// libwebp, libheif, compiled with the module), its limits and its fitted load
// (LoadPictureFor). Everything after that goes through the conversion job every front end
// runs (RunPictureFrom), so the page writes the same bytes as the dialog and the tool. The
// database is dated by the page's clock, and the preview is the halftoned levels themselves.
//
// Every rule the page shows (ranges, size choices, labels, message texts) is asked of the
// engine here, so that it lives once.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convert/conversion_job.h"
#include "convert/convert_options.h"
#include "convert/database_name.h"
#include "convert/extension.h"
#include "convert/input_picture.h"
#include "convert/messages.h"
#include "convert/output_name.h"
#include "convert/picture_format.h"
#include "convert/picture_load.h"
#include "convert/text_encoding.h"
#include "image/alpha_background.h"
#include "image/image_limits.h"
#include "image/image_object.h"
#include "image/picture_source.h"

namespace {

// What QmConvert and QmOpenPicture answer; the page reads them from QmCodes.
constexpr int kPageWritten = 1;
constexpr int kPageRefused = 0;

// Far beyond any clock (2^53 seconds), and well inside the engine's 64-bit time.
constexpr double kMaxPageUnixTime = 9007199254740992.0;

// The texts QmText answers, by number, under the names the page knows them by (QmCodes).
struct PageText {
    const char* name;
    const char* text;
};
constexpr PageText kPageTexts[] = {
    {"openFailed", kOpenFailedText},
    {"tooLarge", kTooLargeText},
    {"tooLargeChooseFit", kTooLargeChooseFitText},
    {"fitTooLarge", kFitTooLargeText},
    {"converted", kConvertedText},
    {"writeFailed", kWriteFailedText},
    {"invalidOptions", kInvalidOptionsText},
    {"enterTitle", kEnterTitleText},
    {"databaseNameRule", kDatabaseNameRuleText},
};

// A module holds one picture at a time: the one the worker has in hand. Its buffers stay in
// the module between calls so that the page can read them through the module's memory.
struct Session {
    std::string path;  // the picture file in the module's file system; "" for none
    // The picture's size as it stands upright, from its header (QmOpenPicture); 0 x 0 when
    // the header was not read.
    int originalWidth = 0;
    int originalHeight = 0;
    // The picture as the engine loads it for the last box asked for, kept because the
    // preview and the conversion both want it and decoding a photo is the slow part.
    std::unique_ptr<CImageObject> loaded;
    FitBox loadedBox;
    // An AVIF picture the browser decoded (the module has no AV1 decoder; QmTakeDecoded):
    // its pixels, fitted by the engine for each box. Empty for a picture read from its file.
    std::vector<std::uint8_t> rgba;
    std::unique_ptr<CImageObject> decoded;
    std::vector<std::uint8_t> database;
    std::string refusal;  // why the last call refused, as the engine words it
    std::vector<std::uint8_t> levels;  // one level per pixel, top row first
    int levelsWidth = 0;
    int levelsHeight = 0;
    std::string text;  // the last text answered to the page
    // The batch in hand as the engine's job planned it (QmPlanBatch): each picture's title,
    // database name and entry name in the download.
    std::vector<std::string> batchNames;
    std::vector<PlannedPicture> plan;
};

Session& TheSession()
{
    static Session session;
    return session;
}

void ForgetPicture(Session& session)
{
    session.path.clear();
    session.originalWidth = 0;
    session.originalHeight = 0;
    session.loaded.reset();
    session.decoded.reset();
    std::vector<std::uint8_t>().swap(session.rgba);
}

// The picture as the desktop's readers leave an 8-bit RGB one from RGBA pixels (top row
// first): 24 bits, blue first, the top row stored last, transparency over the readers'
// background. Null when memory runs out.
std::unique_ptr<CImageObject> PictureFromRgba(const std::vector<std::uint8_t>& rgba, int width, int height)
{
    auto picture = std::make_unique<CImageObject>();
    picture->Create(width, height, 24, 2);
    std::uint8_t* bits = picture->GetBits();
    if (bits == nullptr)
        return nullptr;
    const std::int64_t lineBytes = picture->GetLineBytes();
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* in = rgba.data() + std::int64_t{row} * width * 4;
        std::uint8_t* out = bits + std::int64_t{height - 1 - row} * lineBytes;
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = CompositeOver(in[2], in[3], kBackgroundBlue);
            out[1] = CompositeOver(in[1], in[3], kBackgroundGreen);
            out[2] = CompositeOver(in[0], in[3], kBackgroundRed);
        }
    }
    return picture;
}

// The box of a size list row; nothing for a row outside the list.
std::optional<FitBox> BoxOfRow(int sizeChoice)
{
    const std::optional<SizeChoice> choice = SizeChoiceFromInt(sizeChoice);
    if (!choice)
        return std::nullopt;
    return BoxOf(*choice);
}

// The picture loaded as the tool loads it for `options` (LoadPictureFor: the size guard from
// the header, then the decode, fitted while it decodes where the format allows), kept for
// the next call with the same box. Null with session.refusal set when the load refuses.
const CImageObject* LoadedFor(Session& session, const ConvertOptions& options)
{
    const FitBox& box = options.fit;
    if (session.loaded && session.loadedBox.width == box.width && session.loadedBox.height == box.height)
        return session.loaded.get();
    session.loaded.reset();
    if (session.decoded) {
        // The size guard first, as LoadPictureFor applies it to a header.
        if (std::optional<Failure> refusal = CheckPictureSize(session.originalWidth, session.originalHeight, options)) {
            session.refusal = FailureText(*refusal);
            return nullptr;
        }
        Result<std::unique_ptr<CImageObject>> fitted =
            FitPicture(*session.decoded, session.originalWidth, session.originalHeight, box);
        if (!fitted) {
            session.refusal = FailureText(fitted.Error());
            return nullptr;
        }
        session.loaded = std::move(fitted.Value());
        session.loadedBox = box;
        return session.loaded.get();
    }
    if (session.path.empty()) {
        session.refusal = FailureText({Refusal::kNotPicture, {}});
        return nullptr;
    }
    Result<std::unique_ptr<CImageObject>> loaded = LoadPictureFor(session.path, options);
    if (!loaded) {
        session.refusal = FailureText(loaded.Error());
        return nullptr;
    }
    session.loaded = std::move(loaded.Value());
    session.loadedBox = box;
    return session.loaded.get();
}

// The options of the page's lists, or nothing for a row outside its list.
std::optional<ConvertOptions> OptionsOf(int depth, int halftone, int compression, float gamma, int sizeChoice)
{
    const std::optional<Depth> typedDepth = DepthFromInt(depth);
    const std::optional<Halftone> typedHalftone = HalftoneFromInt(halftone);
    const std::optional<Compression> typedCompression = CompressionFromInt(compression);
    const std::optional<FitBox> box = BoxOfRow(sizeChoice);
    if (!typedDepth || !typedHalftone || !typedCompression || !box)
        return std::nullopt;
    ConvertOptions options;
    options.depth = *typedDepth;
    options.halftone = *typedHalftone;
    options.compression = *typedCompression;
    options.gamma = gamma;
    options.fit = *box;
    return options;
}

const char* Answer(const std::string& text)
{
    Session& session = TheSession();
    session.text = text;
    return session.text.c_str();
}

}  // namespace

extern "C" {

// Takes the picture file at `path` (UTF-8, in the module's file system) as the one in
// hand, the previous one gone, and reads its header as the tool does (the format its first
// bytes name, else its extension's; nothing of the picture's size is allocated). Answers
// QmCodes' "written" with QmPictureWidth/Height giving the size as it stands upright, or
// its "refused" with QmRefusalText in the tool's words: a name without reader, a file that
// cannot be opened, or one whose header no reader takes (then the load's own refusal, such
// as a picture too large to load). The picture stays in hand either way, and a refused one
// is refused again by QmPreview and QmConvert.
EMSCRIPTEN_KEEPALIVE int QmOpenPicture(const char* path)
{
    Session& session = TheSession();
    ForgetPicture(session);
    session.refusal.clear();
    session.path = path ? path : "";
    const int type = InputTypeFromPath(session.path);
    CPictureSource source(session.path);
    if (type != kFileTypeNone && !InputRefusalAs(source, type)) {
        const SourceHeader header = ReadSourceHeader(source, type);
        if (header.read && header.info.displayWidth > 0 && header.info.displayHeight > 0) {
            session.originalWidth = header.info.displayWidth;
            session.originalHeight = header.info.displayHeight;
            return kPageWritten;
        }
    }
    // The reasons are the load's, which reads a file its header reader refused as such: a
    // fitted load, so that a picture too large to load is named so.
    ConvertOptions options;
    options.fit = BoxOf(SizeChoice::kFit160);
    Result<std::unique_ptr<CImageObject>> loaded = LoadPictureFor(source, type, options);
    session.refusal = FailureText(loaded ? Failure{Refusal::kNotPicture, {}} : loaded.Error());
    return kPageRefused;
}

// Room for width x height RGBA pixels (top row first) of an AVIF picture the browser decoded,
// for the page to fill before QmTakeDecoded; the picture in hand keeps its file name. Null
// for a picture of more pixels than the engine's readers take, or without memory.
EMSCRIPTEN_KEEPALIVE std::uint8_t* QmDecodedBuffer(int width, int height)
{
    Session& session = TheSession();
    session.decoded.reset();
    session.loaded.reset();
    if (width <= 0 || height <= 0 || ExceedsPixelLimit(width, height))
        return nullptr;
    session.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    session.originalWidth = width;
    session.originalHeight = height;
    return session.rgba.data();
}

// Makes the picture in hand from the filled buffer, which is then freed; the previews and
// conversions that follow fit it with the engine's resampler (FitPicture). 1 done, 0 without
// a buffer or memory.
EMSCRIPTEN_KEEPALIVE int QmTakeDecoded()
{
    Session& session = TheSession();
    if (session.rgba.empty())
        return 0;
    session.decoded = PictureFromRgba(session.rgba, session.originalWidth, session.originalHeight);
    std::vector<std::uint8_t>().swap(session.rgba);
    return session.decoded ? 1 : 0;
}

// The refusal of a file that no reader here can decode, as the tool refuses a file its
// reader refuses (an AVIF the browser could not decode either). Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* QmNotPictureText()
{
    return Answer(FailureText({Refusal::kNotPicture, {}}));
}

// The size of the picture in hand as it stands upright; 0 x 0 when its header was refused.
EMSCRIPTEN_KEEPALIVE int QmPictureWidth()
{
    return TheSession().originalWidth;
}

EMSCRIPTEN_KEEPALIVE int QmPictureHeight()
{
    return TheSession().originalHeight;
}

// Lets the picture in hand go, with everything loaded from it.
EMSCRIPTEN_KEEPALIVE void QmForgetPicture()
{
    ForgetPicture(TheSession());
}

// The refusal the desktop gives before converting a width x height picture (as it stands
// upright) with size list row `sizeChoice` at `depth` (UTF-8, valid until the next call), or
// "" when it passes; "" also for rows outside their lists, which QmConvert answers.
EMSCRIPTEN_KEEPALIVE const char* QmSizeRefusal(int width, int height, int sizeChoice, int depth)
{
    const std::optional<ConvertOptions> options = OptionsOf(depth, 0, 0, kMinGamma, sizeChoice);
    if (!options)
        return Answer({});
    const std::optional<Failure> refusal = CheckPictureSize(width, height, *options);
    return Answer(refusal ? FailureText(*refusal) : std::string());
}

// The size list row a newly chosen width x height picture is converted at, as every front
// end chooses it (SizeForChosenPicture): `current` when the picture passes the size guard
// there at `depth`, else `lastFit`, the fit row last used (the original size row, or a row
// outside the list, when none was yet). `current` as it is for rows outside their lists.
EMSCRIPTEN_KEEPALIVE int QmSizeForChosenPicture(int width, int height, int current, int lastFit, int depth)
{
    const std::optional<SizeChoice> typedCurrent = SizeChoiceFromInt(current);
    const std::optional<Depth> typedDepth = DepthFromInt(depth);
    if (!typedCurrent || !typedDepth)
        return current;
    const SizeChoice typedLastFit = SizeChoiceFromInt(lastFit).value_or(SizeChoice::kOriginal);
    return static_cast<int>(SizeForChosenPicture(width, height, *typedCurrent, typedLastFit, *typedDepth));
}

// What will be written for a width x height picture at size list row `sizeChoice`
// (SizeLabel): "4000 x 3000", or "4000 x 3000 → 160 x 120" when fitted. "" for a row
// outside the list. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* QmSizeLabel(int width, int height, int sizeChoice)
{
    const std::optional<FitBox> box = BoxOfRow(sizeChoice);
    return Answer(box ? SizeLabel(width, height, *box) : std::string());
}

// The one line saying that a chosen picture was switched to size list row `sizeChoice`
// (FittedNoticeText); "" for the original size or a row outside the list. Valid until the
// next call.
EMSCRIPTEN_KEEPALIVE const char* QmFittedNotice(int sizeChoice)
{
    const std::optional<SizeChoice> choice = SizeChoiceFromInt(sizeChoice);
    return Answer(choice ? FittedNoticeText(*choice) : std::string());
}

// The title proposed for a file of this name (UTF-8), as every front end proposes it
// (DefaultTitle); valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* QmDeriveTitle(const char* fileName)
{
    return Answer(DefaultTitle(fileName ? fileName : ""));
}

// The name the database for a file of this name gets (UTF-8); valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* QmDeriveOutputName(const char* fileName)
{
    const std::string name = fileName ? fileName : "";
    return Answer(DeriveOutputAndTitle(name.substr(FileNameStart(name))).output);
}

// The characters a title counts for the title limit, as the engine stores them.
EMSCRIPTEN_KEEPALIVE int QmTitleChars(const char* title)
{
    return TitleChars(title ? title : "");
}

EMSCRIPTEN_KEEPALIVE int QmMaxTitleChars()
{
    return kMaxTitleChars;
}

// A typed gamma as every front end reads it (ParseGamma), as the engine's float; -1 for a
// text that is refused.
EMSCRIPTEN_KEEPALIVE double QmParseGamma(const char* text)
{
    const std::optional<float> gamma = ParseGamma(text ? text : "");
    return gamma ? static_cast<double>(*gamma) : -1.0;
}

// The gamma range as people read it ("0.2 to 2.0"); valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* QmGammaRangeText()
{
    return Answer(GammaRangeText());
}

// The first-start settings (ConvertOptions' defaults) as JSON, each list by its row and the
// gamma as its box shows it: {"depth": 1, "halftone": 2, "compression": 1, "size": 0,
// "gamma": "1.2"}. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* QmDefaults()
{
    const ConvertOptions defaults;
    char gamma[32] = {};
    (void)std::snprintf(gamma, sizeof gamma, "%g", static_cast<double>(defaults.gamma));
    return Answer("{\"depth\": " + std::to_string(static_cast<int>(defaults.depth)) +
                  ", \"halftone\": " + std::to_string(static_cast<int>(defaults.halftone)) +
                  ", \"compression\": " + std::to_string(static_cast<int>(defaults.compression)) +
                  ", \"size\": " + std::to_string(static_cast<int>(SizeChoice::kOriginal)) +
                  ", \"gamma\": \"" + gamma + "\"}");
}

EMSCRIPTEN_KEEPALIVE double QmMinGamma()
{
    return static_cast<double>(kMinGamma);
}

EMSCRIPTEN_KEEPALIVE double QmMaxGamma()
{
    return static_cast<double>(kMaxGamma);
}

// The box of size list row `sizeChoice`; 0 x 0 for the original size and for a row
// outside the list.
EMSCRIPTEN_KEEPALIVE int QmFitBoxWidth(int sizeChoice)
{
    return BoxOfRow(sizeChoice).value_or(FitBox{}).width;
}

EMSCRIPTEN_KEEPALIVE int QmFitBoxHeight(int sizeChoice)
{
    return BoxOfRow(sizeChoice).value_or(FitBox{}).height;
}

// The number of rows of the size list.
EMSCRIPTEN_KEEPALIVE int QmSizeChoiceCount()
{
    int count = 0;
    while (SizeChoiceFromInt(count))
        ++count;
    return count;
}

// The levels of a depth row: 2, 4 or 16; 0 outside the list.
EMSCRIPTEN_KEEPALIVE int QmLevelsOfDepth(int depth)
{
    const std::optional<Depth> typed = DepthFromInt(depth);
    return typed ? LevelsOf(*typed) : 0;
}

// Message text number `which` (see QmCodes), or null past the end.
EMSCRIPTEN_KEEPALIVE const char* QmText(int which)
{
    constexpr int count = static_cast<int>(sizeof(kPageTexts) / sizeof(kPageTexts[0]));
    return which >= 0 && which < count ? kPageTexts[which].text : nullptr;
}

// The numbers the page passes and compares, as JSON, so that the page keeps no copy of
// them: {"written": 1, "refused": 0, "texts": {"openFailed": 0, ...}}.
// Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* QmCodes()
{
    std::string json = "{\"written\": " + std::to_string(kPageWritten) + ", \"refused\": " +
                       std::to_string(kPageRefused) + ", \"texts\": {";
    int number = 0;
    for (const PageText& text : kPageTexts) {
        json += (number == 0 ? "\"" : ", \"") + std::string(text.name) + "\": " + std::to_string(number);
        ++number;
    }
    return Answer(json + "}}");
}

// The gray levels the handheld will show for the picture in hand, loaded as the tool loads
// it for size list row `sizeChoice`: QmLevels* then tell where they are, one byte per pixel,
// top row first, 0 black to levels - 1 white. 1 done; 0 for options outside their lists,
// or when the load refuses (QmRefusalText says why in the tool's words) or memory runs out.
EMSCRIPTEN_KEEPALIVE int QmPreview(int depth, int halftone, float gamma, int sizeChoice)
{
    Session& session = TheSession();
    session.levelsWidth = 0;
    session.levelsHeight = 0;
    std::vector<std::uint8_t>().swap(session.levels);
    session.refusal.clear();
    const std::optional<ConvertOptions> options = OptionsOf(depth, halftone, 0, gamma, sizeChoice);
    if (!options)
        return 0;
    const CImageObject* source = LoadedFor(session, *options);
    if (source == nullptr)
        return 0;
    const std::unique_ptr<CImageObject> work = PreviewLevels(*source, *options);
    if (!work)
        return 0;
    const int width = work->GetWidth();
    const int height = work->GetHeight();
    const std::int64_t lineBytes = work->GetLineBytes();
    session.levels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* in = work->GetBits() + std::int64_t{height - 1 - row} * lineBytes;
        std::copy(in, in + width, session.levels.data() + std::int64_t{row} * width);
    }
    session.levelsWidth = width;
    session.levelsHeight = height;
    return 1;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* QmLevelsData()
{
    return TheSession().levels.data();
}

EMSCRIPTEN_KEEPALIVE int QmLevelsWidth()
{
    return TheSession().levelsWidth;
}

EMSCRIPTEN_KEEPALIVE int QmLevelsHeight()
{
    return TheSession().levelsHeight;
}

// The database for the picture in hand, made by the engine's conversion job as the tool
// makes it (the load of LoadedFor, then RunPictureFrom): QmDatabase* then tell where its
// bytes are. `title` is UTF-8, and so is `databaseName`, a batch's
// unique name (QmPlannedDatabaseName) or "" for the title's first 31 characters; `unixTime` (seconds since 1970, whole
// seconds taken) gives the three database dates: a double, so that a date past 2038 or
// 2040 reaches the engine whole, never cut to 32 bits. Answers QmCodes' "written", or its
// "refused" with QmRefusalText telling why in the engine's words (the load's refusal,
// options outside their lists, the size guard, no memory).
EMSCRIPTEN_KEEPALIVE int QmConvert(int depth, int halftone, int compression, float gamma, const char* title,
                                   const char* databaseName, int sizeChoice, double unixTime)
{
    Session& session = TheSession();
    std::vector<std::uint8_t>().swap(session.database);
    session.refusal.clear();
    const auto refuse = [&session](const Failure& failure) {
        session.refusal = FailureText(failure);
        return kPageRefused;
    };
    std::optional<ConvertOptions> options = OptionsOf(depth, halftone, compression, gamma, sizeChoice);
    if (!options)
        return refuse({Refusal::kInvalidOptions, "a row outside its list"});
    // Any date from the page's clock goes through whole: the engine decides what a date
    // past the database's last one becomes. Only what no clock gives is refused, and what
    // would not fit the engine's 64 bits.
    if (!(unixTime >= 0.0) || !(unixTime < kMaxPageUnixTime))
        return refuse({Refusal::kInvalidOptions, "a date before 1970 or beyond any clock"});
    PlannedPicture picture;
    picture.keepBytes = true;
    picture.title = title ? title : "";
    const std::string name = databaseName ? databaseName : "";
    picture.databaseName = DatabaseName{name.empty() ? DatabaseNameOf(picture.title) : name, DatabaseNameOf(picture.title)};
    if (IsBlankTitle(picture.title))
        return refuse({Refusal::kBlankTitle, {}});
    const CImageObject* source = LoadedFor(session, *options);
    if (source == nullptr)
        return kPageRefused;
    picture.input = session.path;
    RunSettings settings;
    settings.options = *options;
    settings.unixTime = static_cast<std::int64_t>(unixTime);
    PictureOutcome outcome = RunPictureFrom(picture, *source, settings);
    if (!outcome.written)
        return refuse(outcome.failure.value_or(Failure{Refusal::kWriteFailed, {}}));
    session.database = std::move(outcome.database);
    return kPageWritten;
}

// The file picker's accept list: the pictures of the engine's format table, by extension and
// by MIME type (some phones' pickers go by the type alone). Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* QmAcceptList()
{
    std::string list = JoinExtensions(FormatSet::kPictures, ".", ",") + "," + JoinMimeTypes(FormatSet::kPictures, ",");
    list.pop_back();
    return Answer(list);
}

// 1 when `title` (UTF-8) is empty once spaces are trimmed, which every front end refuses
// with QmCodes' "enterTitle" text, as the database would have no name; else 0.
EMSCRIPTEN_KEEPALIVE int QmIsBlankTitle(const char* title)
{
    return IsBlankTitle(title ? title : "") ? 1 : 0;
}

// Starts a batch: no picture is in it yet.
EMSCRIPTEN_KEEPALIVE void QmStartBatch()
{
    Session& session = TheSession();
    session.batchNames.clear();
    session.plan.clear();
}

// Adds the file `fileName` (UTF-8) to the batch, in the order of the batch.
EMSCRIPTEN_KEEPALIVE void QmAddToBatch(const char* fileName)
{
    TheSession().batchNames.emplace_back(fileName ? fileName : "");
}

// Plans the batch as the tool and the dialog plan theirs (PlanPictures): titles, database
// names and entry names, unique within the batch however the letters' case differs. Every
// module planning the same files plans them alike. The number of pictures.
EMSCRIPTEN_KEEPALIVE int QmPlanBatch()
{
    Session& session = TheSession();
    ConversionRequest request;
    request.keepBytes = true;
    for (const std::string& name : session.batchNames)
        request.inputs.push_back(name.substr(FileNameStart(name)));
    session.plan = PlanPictures(request);
    return static_cast<int>(session.plan.size());
}

// Picture `index` of the planned batch: its title, its database name, its entry name in the
// download, and the notes on its names ("renamed ..."; "" when none), each UTF-8 and valid
// until the next call; "" for an index outside the batch.
EMSCRIPTEN_KEEPALIVE const char* QmPlannedTitle(int index)
{
    const Session& session = TheSession();
    return Answer(index >= 0 && index < static_cast<int>(session.plan.size()) ? session.plan[index].title : "");
}

EMSCRIPTEN_KEEPALIVE const char* QmPlannedDatabaseName(int index)
{
    const Session& session = TheSession();
    return Answer(index >= 0 && index < static_cast<int>(session.plan.size()) ? session.plan[index].databaseName.name
                                                                              : "");
}

EMSCRIPTEN_KEEPALIVE const char* QmPlannedOutput(int index)
{
    const Session& session = TheSession();
    return Answer(index >= 0 && index < static_cast<int>(session.plan.size()) ? session.plan[index].output : "");
}

EMSCRIPTEN_KEEPALIVE const char* QmPlannedNotes(int index)
{
    const Session& session = TheSession();
    if (index < 0 || index >= static_cast<int>(session.plan.size()))
        return Answer({});
    PictureOutcome written;
    written.written = true;
    std::string text;
    for (const std::string& note : OutcomeNotes(session.plan[index], written))
        text += (text.empty() ? "" : "; ") + note;
    return Answer(text);
}

// Converts the taken picture as picture `index` of the planned batch, as QmConvert does
// with that picture's title and database name. A picture the plan refused (a blank title)
// is refused with the engine's words.
EMSCRIPTEN_KEEPALIVE int QmConvertPlanned(int index, int depth, int halftone, int compression, float gamma,
                                          int sizeChoice, double unixTime)
{
    Session& session = TheSession();
    if (index < 0 || index >= static_cast<int>(session.plan.size())) {
        session.refusal = FailureText({Refusal::kInvalidOptions, "a picture outside the batch"});
        return kPageRefused;
    }
    const PlannedPicture& picture = session.plan[index];
    if (picture.refusal) {
        session.refusal = FailureText(*picture.refusal);
        return kPageRefused;
    }
    return QmConvert(depth, halftone, compression, gamma, picture.title.c_str(), picture.databaseName.name.c_str(),
                     sizeChoice, unixTime);
}

// The line under the title box naming the characters of `title` (UTF-8) that the handheld
// stores as '?', as the dialog words it; "" when every character is kept. Valid until the
// next call.
EMSCRIPTEN_KEEPALIVE const char* QmTitleLacks(const char* title)
{
    const std::vector<std::string> lacking = CharactersWindows1252Lacks(title ? title : "");
    if (lacking.empty())
        return Answer({});
    std::string text = kTitleLacksText;
    for (std::size_t i = 0; i < lacking.size(); ++i)
        text += (i == 0 ? "" : " ") + EscapeForDisplay(lacking[i]);
    return Answer(text);
}

// Why the last QmConvert refused (UTF-8), "" after a conversion that wrote.
EMSCRIPTEN_KEEPALIVE const char* QmRefusalText()
{
    return TheSession().refusal.c_str();
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* QmDatabaseData()
{
    return TheSession().database.data();
}

EMSCRIPTEN_KEEPALIVE int QmDatabaseSize()
{
    return static_cast<int>(TheSession().database.size());
}

}  // extern "C"
