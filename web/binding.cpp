// The page's one door into the engine. The browser decodes the picture and hands over RGBA
// pixels; everything after that is the desktop's own conversion, so the page writes the
// same bytes as the dialog and the command-line tool.
//
// Until the engine offers its staged pipeline, this file goes through ConvertImage: file
// mode onto a path in the module's in-memory file system (read back at once), preview mode
// for the gray levels, and SOURCE_DATE_EPOCH for the database dates. Once the stages are
// there, Convert builds the record and the database bytes in memory from the options and
// the page's time, Preview takes the levels from the halftoning stage, the enum checks give
// way to Validate, and the fit box goes to the fit stage. The exported functions keep
// their shape.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "convert/convert_image.h"
#include "convert/input_picture.h"
#include "convert/output_name.h"
#include "convert/palm_database.h"
#include "image/image_object.h"

namespace {

// What QmConvert answers besides the engine's own kConvertWritten, kConvertWriteFailed
// and kConvertTooLarge.
constexpr int kConvertInvalidOptions = -2;
constexpr int kConvertNoPicture = -3;

// The page never holds more than this: 256 MiB of RGBA, and with the engine's own copies
// well inside what a browser grants one page.
constexpr std::int64_t kMaxPagePixels = std::int64_t{1} << 26;

// Where file mode writes; the file lives only for one call.
constexpr const char* kDatabasePath = "/quillmark-output.pdb";

// The page shows one picture at a time. Its buffers stay in the module between calls so
// that the page can fill and read them through the module's memory without extra copies.
struct Session {
    std::vector<std::uint8_t> rgba;  // filled by the page, top row first, freed once taken
    int width = 0;
    int height = 0;
    CImageObject picture;            // what the engine converts, made once per picture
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

// A transparent pixel is shown over white, as a page shows it; opaque pixels keep their
// values exactly, which is what makes the bytes equal to the desktop's.
std::uint8_t OverWhite(std::uint8_t value, std::uint8_t alpha)
{
    return static_cast<std::uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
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
            out[0] = OverWhite(in[2], in[3]);
            out[1] = OverWhite(in[1], in[3]);
            out[2] = OverWhite(in[0], in[3]);
        }
    }
}

bool KnownOptions(int depth, int halftone, int compression)
{
    const auto inList = [](int value) { return value >= 0 && value <= 2; };
    return inList(depth) && inList(halftone) && inList(compression);
}

}  // namespace

extern "C" {

// Room for a picture of width x height RGBA pixels, top row first, for the page to fill
// before QmTakePicture. Null for a size that is not positive or above the page's limit,
// or when the memory cannot be had; the previous picture is gone either way.
EMSCRIPTEN_KEEPALIVE std::uint8_t* QmPictureBuffer(int width, int height)
{
    Session& session = TheSession();
    session.width = 0;
    session.height = 0;
    session.picture.Create(0, 0, 24, 2);
    std::vector<std::uint8_t>().swap(session.rgba);
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > kMaxPagePixels)
        return nullptr;
    session.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    session.width = width;
    session.height = height;
    return session.rgba.data();
}

// Makes the engine's picture from the filled buffer and frees the buffer. 1 done, 0 when
// there was no buffer or no memory for the picture.
EMSCRIPTEN_KEEPALIVE int QmTakePicture()
{
    Session& session = TheSession();
    if (session.rgba.empty())
        return 0;
    MakePicture(session);
    std::vector<std::uint8_t>().swap(session.rgba);
    return session.picture.IsValid();
}

// The desktop's guard before a file is written, for a picture of this size at `depth`:
// below the pixel limit, and padded sizes that fit the record header. 1 passes, 0 refused.
EMSCRIPTEN_KEEPALIVE int QmPassesSizeGuard(int width, int height, int depth)
{
    return std::int64_t{width} * height < kMaxConvertPixels && FitsImageRecord(depth, width, height) ? 1 : 0;
}

// The title proposed for a file of this name (UTF-8), cut to the title limit as the
// command-line tool cuts it, but never inside a character; valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* QmDeriveTitle(const char* fileName)
{
    Session& session = TheSession();
    session.text = DeriveOutputAndTitle(fileName ? fileName : "").title;
    std::size_t end = std::min(session.text.size(), static_cast<std::size_t>(kMaxTitleChars));
    while (end > 0 && end < session.text.size() && (session.text[end] & 0xC0) == 0x80)
        --end;
    session.text.resize(end);
    return session.text.c_str();
}

// The name the database for a file of this name gets (UTF-8); valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* QmDeriveOutputName(const char* fileName)
{
    Session& session = TheSession();
    const std::string name = fileName ? fileName : "";
    session.text = DeriveOutputAndTitle(name.substr(FileNameStart(name))).output;
    return session.text.c_str();
}

// The longest title the dialog accepts, in characters.
EMSCRIPTEN_KEEPALIVE int QmMaxTitleChars()
{
    return kMaxTitleChars;
}

// The gray levels the handheld will show for the taken picture: QmLevels* then tell where
// they are. `fitWidth` and `fitHeight` are the size box, 0 x 0 for the original size; the
// engine cannot fit yet, so the box is not used and the levels keep the picture's size.
// 1 done, 0 for no picture or options outside their lists.
EMSCRIPTEN_KEEPALIVE int QmPreview(int depth, int halftone, float gamma, int fitWidth, int fitHeight)
{
    (void)fitWidth;
    (void)fitHeight;
    Session& session = TheSession();
    session.levelsWidth = 0;
    session.levelsHeight = 0;
    std::vector<std::uint8_t>().swap(session.levels);
    if (!session.picture.IsValid() || !KnownOptions(depth, halftone, 0))
        return 0;
    const std::unique_ptr<CImageObject> preview =
        ConvertImage(depth, session.picture, nullptr, nullptr, kCompressNone, halftone, gamma);
    if (!preview || preview->GetBits() == nullptr)
        return 0;
    // The preview is an 8-bit gray picture showing level L as L x 255 / (levels - 1);
    // dividing by that step gives L.
    const int step = depth == kDepthBlackWhite ? 255 : depth == kDepthGray4 ? 85 : 17;
    const int width = preview->GetWidth();
    const int height = preview->GetHeight();
    const std::int64_t lineBytes = preview->GetLineBytes();
    session.levels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* in = preview->GetBits() + std::int64_t{height - 1 - row} * lineBytes;
        std::uint8_t* out = session.levels.data() + std::int64_t{row} * width;
        for (int x = 0; x < width; ++x)
            out[x] = static_cast<std::uint8_t>(in[x] / step);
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
// is UTF-8, its length checked by the page as the dialog checks it; `unixTime` (seconds since 1970) gives the three database dates. The fit box is
// as for QmPreview and not used yet. Answers kConvertWritten (1), kConvertWriteFailed (0),
// kConvertTooLarge (-1), kConvertInvalidOptions (-2) or kConvertNoPicture (-3).
EMSCRIPTEN_KEEPALIVE int QmConvert(int depth, int halftone, int compression, float gamma,
                                   const char* title, int fitWidth, int fitHeight, double unixTime)
{
    (void)fitWidth;
    (void)fitHeight;
    Session& session = TheSession();
    std::vector<std::uint8_t>().swap(session.database);
    if (!session.picture.IsValid())
        return kConvertNoPicture;
    if (!KnownOptions(depth, halftone, compression) || !(gamma > 0.0f) || !(unixTime >= 0.0))
        return kConvertInvalidOptions;
    if (!PassesSizeGuard(session.picture))
        return kConvertTooLarge;
    const std::string epoch = std::to_string(static_cast<std::int64_t>(unixTime));
    (void)setenv("SOURCE_DATE_EPOCH", epoch.c_str(), 1);
    int outcome = kConvertWriteFailed;
    (void)ConvertImage(depth, session.picture, kDatabasePath, title ? title : "", compression,
                       halftone, gamma, &outcome);
    if (outcome == kConvertWritten && !ReadDatabaseFileBytes(kDatabasePath, session.database))
        outcome = kConvertWriteFailed;
    (void)std::remove(kDatabasePath);
    return outcome;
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
