// The page's one door into the engine, in the page and in its batch worker alike. The
// size of a picture is read from the file's first bytes (web/picture_header.h) and checked
// before the browser decodes anything; the browser then decodes the picture and hands over
// RGBA pixels, and everything after that goes through the conversion calls every front end
// makes (convert/conversion.h: FitPicture, CheckPictureSize, ConvertPicture, PreviewLevels,
// DefaultTitle, FailureText, SizeForChosenPicture, SizeLabel, FittedNoticeText), so the
// page writes the same bytes as the dialog and the command-line tool. The database is
// dated by the page's clock through ConvertPicture, and the preview is the halftoned
// levels themselves.
//
// Every rule the page shows (ranges, size choices, message texts) is asked of the engine
// here, so that it lives once.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convert/convert_options.h"
#include "convert/database_name.h"
#include "convert/messages.h"
#include "convert/output_name.h"
#include "convert/safe_file_name.h"
#include "convert/text_encoding.h"
#include "image/alpha_background.h"
#include "convert/extension.h"
#include "image/image_limits.h"
#include "image/image_object.h"
#include "convert/picture_format.h"
#include "web/picture_header.h"

namespace {

// What QmConvert answers; the page reads them from QmCodes.
constexpr int kPageWritten = 1;
constexpr int kPageRefused = 0;
// What QmReadHeader answers beside those: the size lies beyond the bytes given.
constexpr int kPageNeedMore = -1;

// Far beyond any clock (2^53 seconds), and well inside the engine's 64-bit time.
constexpr double kMaxPageUnixTime = 9007199254740992.0;

// The page never holds more than this: 256 MiB of RGBA, and with the engine's own copies
// well inside what a browser grants one page.
constexpr std::int64_t kMaxPagePixels = std::int64_t{1} << 26;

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

// A module holds one picture at a time: the page's, the one previewed; the worker's, the
// one in hand. Its buffers stay in the module between calls so that the page can fill and
// read them through the module's memory without extra copies.
struct Session {
    std::vector<std::uint8_t> rgba;  // filled by the page, top row first, freed once taken
    int width = 0;  // of the pixels held
    int height = 0;
    // The picture's own size. A huge photo may come already shrunk by the browser; the
    // size checks and the fitted size still go by the picture as chosen.
    int originalWidth = 0;
    int originalHeight = 0;
    CImageObject picture;  // what the engine converts, made once per picture
    // The picture fitted into the last box asked for, kept because the preview and the
    // conversion both want it and resampling a photo is the slow part.
    std::unique_ptr<CImageObject> fitted;
    FitBox fittedBox;
    std::vector<std::uint8_t> database;
    std::string refusal;  // why the last QmConvert refused, as the engine words it
    std::vector<std::uint8_t> levels;  // one level per pixel, top row first
    int levelsWidth = 0;
    int levelsHeight = 0;
    std::string text;  // the last text answered to the page
    std::vector<std::uint8_t> head;  // the first bytes of a file, for QmReadHeader
    int headerWidth = 0;  // the size QmReadHeader last read, upright
    int headerHeight = 0;
    // The database names of the batch in hand, each unique within it.
    CDatabaseNamer names;
    DatabaseName lastName;  // what QmTakeDatabaseName handed out last
};

Session& TheSession()
{
    static Session session;
    return session;
}


// The picture as the desktop's PNG reader leaves an 8-bit RGB file: 24 bits, blue first,
// the file's top row stored last.
void MakePicture(Session& session)
{
    const int width = session.width;
    const int height = session.height;
    session.picture.Create(width, height, 24, 2);
    std::uint8_t* bits = session.picture.GetBits();
    if (bits == nullptr)
        return;
    const std::int64_t lineBytes = session.picture.GetLineBytes();
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* in = session.rgba.data() + std::int64_t{row} * width * 4;
        std::uint8_t* out = bits + std::int64_t{height - 1 - row} * lineBytes;
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            // The desktop readers' background and rounding: opaque pixels keep their values
            // exactly, which is what makes the bytes equal to the desktop's.
            out[0] = CompositeOver(in[2], in[3], kBackgroundBlue);
            out[1] = CompositeOver(in[1], in[3], kBackgroundGreen);
            out[2] = CompositeOver(in[0], in[3], kBackgroundRed);
        }
    }
}

void ForgetPicture(Session& session)
{
    session.width = 0;
    session.height = 0;
    session.originalWidth = 0;
    session.originalHeight = 0;
    session.picture.Create(0, 0, 24, 2);
    session.fitted.reset();
    std::vector<std::uint8_t>().swap(session.rgba);
}

// The box of a size list row; nothing for a row outside the list.
std::optional<FitBox> BoxOfRow(int sizeChoice)
{
    const std::optional<SizeChoice> choice = SizeChoiceFromInt(sizeChoice);
    if (!choice)
        return std::nullopt;
    return BoxOf(*choice);
}

// What the picture is converted from for `box`: the picture itself at the original size,
// else the engine's fit of it by the picture's own size (FitPicture), kept for the next
// call. Null when memory runs out.
const CImageObject* SourceFor(Session& session, const FitBox& box)
{
    if (box.IsOriginal())
        return &session.picture;
    if (session.fitted && session.fittedBox.width == box.width && session.fittedBox.height == box.height)
        return session.fitted.get();
    session.fitted.reset();
    Result<std::unique_ptr<CImageObject>> fitted =
        FitPicture(session.picture, session.originalWidth, session.originalHeight, box);
    if (!fitted)
        return nullptr;
    session.fitted = std::move(fitted.Value());
    session.fittedBox = box;
    return session.fitted.get();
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

// Room for a picture of width x height RGBA pixels, top row first, for the page to fill
// before QmTakePicture. Null for a size that is not positive or above the page's limit,
// or when the memory cannot be had; the previous picture is gone either way.
EMSCRIPTEN_KEEPALIVE std::uint8_t* QmPictureBuffer(int width, int height)
{
    Session& session = TheSession();
    ForgetPicture(session);
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > kMaxPagePixels)
        return nullptr;
    session.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    session.width = width;
    session.height = height;
    return session.rgba.data();
}

// Makes the engine's picture from the filled buffer and frees the buffer. The picture as
// chosen was originalWidth x originalHeight: the buffer's size, or larger when the page
// had the browser shrink a huge photo, which then is never converted at its original size.
// 1 done, 0 when there was no buffer, an original size smaller than the buffer's, or no
// memory for the picture.
EMSCRIPTEN_KEEPALIVE int QmTakePicture(int originalWidth, int originalHeight)
{
    Session& session = TheSession();
    if (session.rgba.empty() || originalWidth < session.width || originalHeight < session.height)
        return 0;
    session.originalWidth = originalWidth;
    session.originalHeight = originalHeight;
    MakePicture(session);
    std::vector<std::uint8_t>().swap(session.rgba);
    return session.picture.IsValid();
}

// The refusal the desktop gives before converting the taken picture with size list row
// `sizeChoice` at `depth` (UTF-8, valid until the next call), or "" when it passes. Also
// "" without a picture or for rows outside their lists, which QmConvert answers.
EMSCRIPTEN_KEEPALIVE const char* QmSizeRefusal(int sizeChoice, int depth)
{
    const Session& session = TheSession();
    const std::optional<ConvertOptions> options = OptionsOf(depth, 0, 0, kMinGamma, sizeChoice);
    if (session.originalWidth <= 0 || !options)
        return Answer({});
    const std::optional<Failure> refusal = CheckPictureSize(session.originalWidth, session.originalHeight, *options);
    return Answer(refusal ? FailureText(*refusal) : std::string());
}

// The size list row the taken picture is converted at once chosen, as every front end
// chooses it (SizeForChosenPicture): `current` when the picture passes the size guard there
// at `depth`, else `lastFit`, the fit row last used (the original size row, or a row outside
// the list, when none was yet). `current` as it is without a picture or for rows outside
// their lists.
EMSCRIPTEN_KEEPALIVE int QmSizeForChosenPicture(int current, int lastFit, int depth)
{
    const Session& session = TheSession();
    const std::optional<SizeChoice> typedCurrent = SizeChoiceFromInt(current);
    const std::optional<Depth> typedDepth = DepthFromInt(depth);
    if (session.originalWidth <= 0 || !typedCurrent || !typedDepth)
        return current;
    const SizeChoice typedLastFit = SizeChoiceFromInt(lastFit).value_or(SizeChoice::kOriginal);
    return static_cast<int>(SizeForChosenPicture(session.originalWidth, session.originalHeight, *typedCurrent,
                                                 typedLastFit, *typedDepth));
}

// What will be written for the taken picture at size list row `sizeChoice` (SizeLabel):
// "4000 x 3000", or "4000 x 3000 → 160 x 120" when fitted. "" without a picture or for a
// row outside the list. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* QmSizeLabel(int sizeChoice)
{
    const Session& session = TheSession();
    const std::optional<FitBox> box = BoxOfRow(sizeChoice);
    if (session.originalWidth <= 0 || !box)
        return Answer({});
    return Answer(SizeLabel(session.originalWidth, session.originalHeight, *box));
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
// them: {"written": 1, "refused": 0, "needMore": -1, "texts": {"openFailed": 0, ...}}.
// Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* QmCodes()
{
    std::string json = "{\"written\": " + std::to_string(kPageWritten) + ", \"refused\": " +
                       std::to_string(kPageRefused) + ", \"needMore\": " + std::to_string(kPageNeedMore) +
                       ", \"texts\": {";
    int number = 0;
    for (const PageText& text : kPageTexts) {
        json += (number == 0 ? "\"" : ", \"") + std::string(text.name) + "\": " + std::to_string(number);
        ++number;
    }
    return Answer(json + "}}");
}

// The gray levels the handheld will show for the taken picture, fitted to size list row
// `sizeChoice`: QmLevels* then tell where they are, one byte per pixel, top row first, 0
// black to levels - 1 white. 1 done; 0 for no picture, options outside their lists or no
// memory.
EMSCRIPTEN_KEEPALIVE int QmPreview(int depth, int halftone, float gamma, int sizeChoice)
{
    Session& session = TheSession();
    session.levelsWidth = 0;
    session.levelsHeight = 0;
    std::vector<std::uint8_t>().swap(session.levels);
    const std::optional<ConvertOptions> options = OptionsOf(depth, halftone, 0, gamma, sizeChoice);
    if (!session.picture.IsValid() || !options)
        return 0;
    const CImageObject* source = SourceFor(session, options->fit);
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

// The database for the taken picture, made by the engine's ConvertPicture: QmDatabase*
// then tell where its bytes are. `title` is UTF-8, and so is `databaseName`, a batch's
// unique name (QmTakeDatabaseName) or "" for the title's first 31 characters; `unixTime` (seconds since 1970, whole
// seconds taken) gives the three database dates: a double, so that a date past 2038 or
// 2040 reaches the engine whole, never cut to 32 bits. Answers QmCodes' "written", or its
// "refused" with QmRefusalText telling why in the engine's words (no picture, options
// outside their lists, the size guard, no memory).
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
    if (!session.picture.IsValid())
        return refuse({Refusal::kNotPicture, {}});
    std::optional<ConvertOptions> options = OptionsOf(depth, halftone, compression, gamma, sizeChoice);
    if (!options)
        return refuse({Refusal::kInvalidOptions, "a row outside its list"});
    // Any date from the page's clock goes through whole: the engine decides what a date
    // past the database's last one becomes. Only what no clock gives is refused, and what
    // would not fit the engine's 64 bits.
    if (!(unixTime >= 0.0) || !(unixTime < kMaxPageUnixTime))
        return refuse({Refusal::kInvalidOptions, "a date before 1970 or beyond any clock"});
    options->title = title ? title : "";
    options->databaseName = databaseName ? databaseName : "";
    // Checked by the picture's own size first: a photo the browser shrank is always refused
    // at the original size, so only the true picture gets this far unfitted.
    if (std::optional<Failure> refusal = CheckPictureSize(session.originalWidth, session.originalHeight, *options))
        return refuse(*refusal);
    const CImageObject* source = SourceFor(session, options->fit);
    if (source == nullptr)
        return refuse({Refusal::kOutOfMemory, {}});
    Result<std::vector<std::uint8_t>> database =
        ConvertPicture(*source, *options, static_cast<std::int64_t>(unixTime));
    if (!database)
        return refuse(database.Error());
    session.database = std::move(database.Value());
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

// The refusal of a file the browser could not decode, as the tool refuses a file its
// reader refuses. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* QmNotPictureText()
{
    return Answer(FailureText({Refusal::kNotPicture, {}}));
}

// 1 when `title` (UTF-8) is empty once spaces are trimmed, which every front end refuses
// with QmCodes' "enterTitle" text, as the database would have no name; else 0.
EMSCRIPTEN_KEEPALIVE int QmIsBlankTitle(const char* title)
{
    return IsBlankTitle(title ? title : "") ? 1 : 0;
}

// Starts a batch: no database name is taken yet.
EMSCRIPTEN_KEEPALIVE void QmStartNames()
{
    TheSession().names = CDatabaseNamer();
}

// The database name for the next picture of the batch, titled `title` (UTF-8): the
// title's own unless an earlier picture took it, then numbered ("IMG_0001 2"). Valid until
// the next call; QmRenamedNote says whether it was renamed.
EMSCRIPTEN_KEEPALIVE const char* QmTakeDatabaseName(const char* title)
{
    Session& session = TheSession();
    session.lastName = session.names.Take(title ? title : "");
    return Answer(session.lastName.name);
}

// Marks `name` (UTF-8) as taken in the batch, as when a fresh module takes over a batch
// from one that ran out of memory.
EMSCRIPTEN_KEEPALIVE void QmReserveDatabaseName(const char* name)
{
    TheSession().names.Reserve(name ? name : "");
}

// The engine's note on the name QmTakeDatabaseName handed out last when it is not the
// title's own (renamed "IMG_0001 2": "IMG_0001" is taken), else "". Valid until the next
// call.
EMSCRIPTEN_KEEPALIVE const char* QmRenamedNote()
{
    const DatabaseName& name = TheSession().lastName;
    return Answer(name.Renamed() ? RenamedDatabaseNote(name) : std::string());
}

// What the engine compares names by, clashing names alike and others apart
// (DatabaseNameKey: the letters of the handheld's character set folded to lower case),
// as UTF-8 so that the page can hold it as a string. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* QmNameKey(const char* name)
{
    return Answer(Windows1252ToUtf8(DatabaseNameKey(name ? name : "")));
}

// `name` (UTF-8) cleaned as the HotSync folder's copies are (SafeFileName): no path
// separator, control character or character a memory card refuses. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* QmSafeFileName(const char* name)
{
    return Answer(SafeFileName(name ? name : ""));
}

// Room for the first `count` bytes of a picture file, for the page to fill before
// QmReadHeader. Null for a count that is not positive or the memory cannot be had.
EMSCRIPTEN_KEEPALIVE std::uint8_t* QmHeaderBuffer(int count)
{
    Session& session = TheSession();
    std::vector<std::uint8_t>().swap(session.head);
    if (count <= 0)
        return nullptr;
    session.head.resize(static_cast<std::size_t>(count));
    return session.head.data();
}

// Reads the size of the picture whose first bytes QmHeaderBuffer holds (the whole file when
// `wholeFile` is 1; the file has `fileBytes` bytes), before the browser is asked to decode
// it. Answers QmCodes' "written" with QmHeaderWidth/Height set, its "needMore" when the
// size lies beyond the bytes given, or its "refused" with QmRefusalText saying why as the
// tool says it: not a picture (also for a multi-scan JPEG that claims more than its bytes
// can hold, as the tool's reader refuses it), or too large to load for one of more
// pixels than the readers or the page can hold.
EMSCRIPTEN_KEEPALIVE int QmReadHeader(int wholeFile, double fileBytes)
{
    Session& session = TheSession();
    session.refusal.clear();
    session.headerWidth = 0;
    session.headerHeight = 0;
    const PictureHeader header = ReadPictureHeader(session.head.data(), session.head.size(), wholeFile == 1);
    std::vector<std::uint8_t>().swap(session.head);
    if (header.outcome == PictureHeader::Outcome::kNeedMore)
        return kPageNeedMore;
    if (header.outcome == PictureHeader::Outcome::kNotPicture) {
        session.refusal = FailureText({Refusal::kNotPicture, {}});
        return kPageRefused;
    }
    const std::int64_t pixels = std::int64_t{header.width} * header.height;
    const auto tooLarge = [&session] {
        session.refusal = FailureText({Refusal::kNotPicture, kTooLargeToLoadReason});
        return kPageRefused;
    };
    // In the order the tool's reader checks them, so that the words are the tool's.
    if (ExceedsPixelLimit(header.width, header.height))
        return tooLarge();
    if (header.multiScan && !FitsMultiScanBudget(pixels, static_cast<std::int64_t>(std::max(0.0, fileBytes)))) {
        session.refusal = FailureText({Refusal::kNotPicture, {}});
        return kPageRefused;
    }
    if (pixels > kMaxPagePixels)
        return tooLarge();
    session.headerWidth = header.width;
    session.headerHeight = header.height;
    return kPageWritten;
}

EMSCRIPTEN_KEEPALIVE int QmHeaderWidth()
{
    return TheSession().headerWidth;
}

EMSCRIPTEN_KEEPALIVE int QmHeaderHeight()
{
    return TheSession().headerHeight;
}

// The refusal the desktop gives before converting a width x height picture with size list
// row `sizeChoice` at `depth` (UTF-8, valid until the next call), or "" when it passes; ""
// also for rows outside their lists, which QmConvert answers.
EMSCRIPTEN_KEEPALIVE const char* QmSizeRefusalFor(int width, int height, int sizeChoice, int depth)
{
    const std::optional<ConvertOptions> options = OptionsOf(depth, 0, 0, kMinGamma, sizeChoice);
    if (!options)
        return Answer({});
    const std::optional<Failure> refusal = CheckPictureSize(width, height, *options);
    return Answer(refusal ? FailureText(*refusal) : std::string());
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
