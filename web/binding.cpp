// The page's one door into the engine. The browser decodes the picture and hands over RGBA
// pixels; everything after that is the desktop's own conversion (fit, gray, halftoning,
// record, database), so the page writes the same bytes as the dialog and the command-line
// tool. The database is built in memory and dated by the page's clock through the call,
// and the preview is the halftoned levels themselves.
//
// Every rule the page shows (ranges, size choices, message texts) is asked of the engine
// here, so that it lives once.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/convert_image.h"
#include "convert/convert_options.h"
#include "convert/fit.h"
#include "convert/image_record.h"
#include "convert/messages.h"
#include "convert/output_name.h"
#include "convert/palm_database.h"
#include "image/alpha_background.h"
#include "image/extension.h"
#include "image/image_object.h"
#include "image/picture_info.h"

namespace {

// What QmConvert answers.
constexpr int kPageWritten = 1;
constexpr int kPageFailed = 0;
constexpr int kPageTooLarge = -1;
constexpr int kPageInvalidOptions = -2;
constexpr int kPageNoPicture = -3;

// The page never holds more than this: 256 MiB of RGBA, and with the engine's own copies
// well inside what a browser grants one page.
constexpr std::int64_t kMaxPagePixels = std::int64_t{1} << 26;

// The texts QmText answers, by number; the page names the same numbers.
constexpr const char* kPageTexts[] = {
    kOpenFailedText,          // 0
    kTooLargeText,            // 1
    kTooLargeChooseFitText,   // 2
    kFitTooLargeText,         // 3
    kConvertedText,           // 4
    kWriteFailedText,         // 5
    kInvalidOptionsText,      // 6
};

// The page shows one picture at a time. Its buffers stay in the module between calls so
// that the page can fill and read them through the module's memory without extra copies.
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
    CImageObject fitted;
    FitBox fittedBox;
    bool hasFitted = false;
    std::vector<std::uint8_t> database;
    std::vector<std::uint8_t> levels;  // one level per pixel, top row first
    int levelsWidth = 0;
    int levelsHeight = 0;
    std::string text;  // the last text answered to the page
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
    session.fitted.Create(0, 0, 24, 2);
    session.hasFitted = false;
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
// else the desktop's fit of a decoded picture (FitSize, then ResamplePicture, which also
// gives a picture that already fits unchanged). Null when memory runs out.
const CImageObject* SourceFor(Session& session, const FitBox& box)
{
    if (box.IsOriginal())
        return &session.picture;
    if (session.hasFitted && session.fittedBox.width == box.width && session.fittedBox.height == box.height)
        return &session.fitted;
    session.hasFitted = false;
    const FittedSize size = FitSize(session.originalWidth, session.originalHeight, box.width, box.height);
    if (!ResamplePicture(session.picture, size.width, size.height, session.fitted))
        return nullptr;
    session.fittedBox = box;
    session.hasFitted = true;
    return &session.fitted;
}

// The desktop's check before converting, from the picture's size alone: the refusal text,
// or nothing when the picture (fitted into `box`) passes.
std::optional<std::string> SizeRefusal(const Session& session, const FitBox& box, Depth depth)
{
    PictureInfo info;
    info.width = info.displayWidth = session.originalWidth;
    info.height = info.displayHeight = session.originalHeight;
    return CheckInputSize(info, box.width, box.height, static_cast<int>(depth));
}

// The halftoned levels of `source` under the options, kept top row first for the page.
bool MakeLevels(const CImageObject& source, const ConvertOptions& options, CImageObject& work)
{
    if (!MakeGrayImage(source, options.gamma, work))
        return false;
    HalftoneGrayImage(work, options.depth, options.halftone);
    return true;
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
    const std::optional<FitBox> box = BoxOfRow(sizeChoice);
    const std::optional<Depth> typedDepth = DepthFromInt(depth);
    if (session.originalWidth <= 0 || !box || !typedDepth)
        return Answer({});
    return Answer(SizeRefusal(session, *box, *typedDepth).value_or(std::string()));
}

// The title proposed for a file of this name (UTF-8), cut to the title limit as the
// command-line tool cuts it, but never inside a character; valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* QmDeriveTitle(const char* fileName)
{
    std::string title = DeriveOutputAndTitle(fileName ? fileName : "").title;
    std::size_t end = std::min(title.size(), static_cast<std::size_t>(kMaxTitleChars));
    while (end > 0 && end < title.size() && (title[end] & 0xC0) == 0x80)
        --end;
    title.resize(end);
    return Answer(title);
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

// Message text number `which` (see kPageTexts), or null past the end.
EMSCRIPTEN_KEEPALIVE const char* QmText(int which)
{
    constexpr int count = static_cast<int>(sizeof(kPageTexts) / sizeof(kPageTexts[0]));
    return which >= 0 && which < count ? kPageTexts[which] : nullptr;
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
    const std::optional<Depth> typedDepth = DepthFromInt(depth);
    const std::optional<Halftone> typedHalftone = HalftoneFromInt(halftone);
    const std::optional<FitBox> box = BoxOfRow(sizeChoice);
    if (!session.picture.IsValid() || !typedDepth || !typedHalftone || !box)
        return 0;
    const CImageObject* source = SourceFor(session, *box);
    if (source == nullptr)
        return 0;
    ConvertOptions options;
    options.depth = *typedDepth;
    options.halftone = *typedHalftone;
    options.gamma = gamma;
    CImageObject work;
    if (!MakeLevels(*source, options, work))
        return 0;
    const int width = work.GetWidth();
    const int height = work.GetHeight();
    const std::int64_t lineBytes = work.GetLineBytes();
    session.levels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* in = work.GetBits() + std::int64_t{height - 1 - row} * lineBytes;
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

// The database for the taken picture: QmDatabase* then tell where its bytes are. `title`
// is UTF-8; `unixTime` (seconds since 1970, whole seconds taken) gives the three database
// dates. Answers 1 written, 0 failed (no memory), -1 too large (QmSizeRefusal tells why),
// -2 options that Validate refuses, or -3 no picture.
EMSCRIPTEN_KEEPALIVE int QmConvert(int depth, int halftone, int compression, float gamma, const char* title,
                                   int sizeChoice, double unixTime)
{
    Session& session = TheSession();
    std::vector<std::uint8_t>().swap(session.database);
    if (!session.picture.IsValid())
        return kPageNoPicture;
    const std::optional<Depth> typedDepth = DepthFromInt(depth);
    const std::optional<Halftone> typedHalftone = HalftoneFromInt(halftone);
    const std::optional<Compression> typedCompression = CompressionFromInt(compression);
    const std::optional<FitBox> box = BoxOfRow(sizeChoice);
    if (!typedDepth || !typedHalftone || !typedCompression || !box || !(unixTime >= 0.0) || !(unixTime < 4.0e9))
        return kPageInvalidOptions;
    ConvertOptions options;
    options.depth = *typedDepth;
    options.halftone = *typedHalftone;
    options.compression = *typedCompression;
    options.gamma = gamma;
    options.title = title ? title : "";
    options.fit = *box;
    if (Validate(options))
        return kPageInvalidOptions;
    // A shrunk photo is always refused at the original size, so only the true picture
    // gets this far unfitted.
    if (SizeRefusal(session, options.fit, options.depth))
        return kPageTooLarge;
    const CImageObject* source = SourceFor(session, options.fit);
    if (source == nullptr)
        return kPageFailed;
    CImageObject work;
    if (!MakeLevels(*source, options, work))
        return kPageFailed;
    if (!FitsImageRecord(options.depth, work.GetWidth(), work.GetHeight()))
        return kPageTooLarge;
    const std::vector<std::uint8_t> record =
        BuildImageRecord(work, options.depth, options.compression, options.title);
    if (record.empty())
        return kPageFailed;
    session.database = BuildImageDatabase(record, options.title, static_cast<std::int64_t>(unixTime));
    return session.database.empty() ? kPageTooLarge : kPageWritten;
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
