#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "convert/convert_options.h"

class CImageObject;
class CPictureSource;
struct ImageRecord;
struct PalmDatabase;
struct PictureInfo;

// The conversion as every front end asks for it: load a picture for the chosen options,
// convert it into the bytes of a database, propose a title. Each product rule these calls
// apply (the size guard, the record limit, the title rule, the reasons) lives behind them
// once; the stages in convert_image.h and fit.h are their parts.

// Pictures of this many pixels or more are never converted; the preview has no limit.
constexpr std::int64_t kMaxConvertPixels = 131070;

// Why a picture was not loaded or converted.
enum class Refusal {
    kCannotOpen,        // the file cannot be opened; the detail is the system's reason
    kUnknownType,       // the file name's extension has no reader
    kNotPicture,        // the reader refused the file or gave no pixels
    kTooLarge,          // at its original size the picture is too large for the record
    kFitTooLarge,       // even fitted into the chosen box it is too large
    kInvalidOptions,    // the detail is Validate's reason
    kWriteFailed,       // no database was made or written; the detail is the system's reason, if any
    kOutOfMemory,       // an allocation failed; nothing is kept
    kNotDatabase,       // an image database whose container is not sound, or holds no record
    kDamagedRecord,     // an image database whose first record is not a sound image record
    kUnsupportedRecord, // an image record of a type or compression we do not read; the detail names the code
    kDatabaseTooLarge,  // a file larger than any image database; nothing of it was read
    kLibraryMissing,    // a HEIF, HEIC or AVIF file, and libheif cannot be loaded
    kBlankTitle,        // the title is blank once trimmed: the database would have no name
    kOutputIsInput,     // the output is one of the request's inputs, by any name
};

// A refusal and what only the moment knows about it (the system's words, Validate's);
// the detail may be empty.
struct Failure {
    Refusal refusal = Refusal::kWriteFailed;
    std::string detail;
};

// A value or the failure that took its place. std::expected is not there in C++20.
template <typename T>
class Result {
public:
    Result(T value) : state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state(std::in_place_index<1>, std::move(failure)) {}

    [[nodiscard]] bool Ok() const { return state.index() == 0; }
    explicit operator bool() const { return Ok(); }
    // Only when Ok().
    [[nodiscard]] T& Value()
    {
        assert(Ok());
        return std::get<0>(state);
    }
    [[nodiscard]] const T& Value() const
    {
        assert(Ok());
        return std::get<0>(state);
    }
    // Only when !Ok().
    [[nodiscard]] const Failure& Error() const
    {
        assert(!Ok());
        return std::get<1>(state);
    }

private:
    std::variant<T, Failure> state;
};

// The text that names a refusal (convert/messages.h): the headline of a message box, the
// start of the tool's failure line. Never null.
[[nodiscard]] const char* RefusalText(Refusal refusal);
// What follows the headline: the detail when there is one, else the refusal's own reason
// (kNotPictureReason, kNoReaderReason), else "".
[[nodiscard]] std::string FailureReason(const Failure& failure);
// The one line the front ends show for a failure: RefusalText, then ": " and
// FailureReason when there is one. A headline of two lines keeps its line break.
[[nodiscard]] std::string FailureText(const Failure& failure);

// The title proposed for a picture of this file name (a folder part is ignored): the name
// without its extension, cut to kMaxTitleChars characters, never inside a character.
[[nodiscard]] std::string DefaultTitle(const std::string& fileName);

// The size guard, from the size alone: a width x height picture as options.fit makes it
// (FitSize into the box, or as it is) must have fewer than kMaxConvertPixels pixels and
// padded sides the record holds at options.depth. Nothing when it passes, or for a size
// below 1 x 1, which no picture has; else kTooLarge at the original size or kFitTooLarge.
[[nodiscard]] std::optional<Failure> CheckPictureSize(int width, int height, const ConvertOptions& options);

// The size a newly chosen picture (width x height as it stands upright) is converted at:
// `current` when the picture passes CheckPictureSize there at `depth`, else `lastFit`, the
// fit size last used (kOriginal given as lastFit means kFit160), so that a large photo
// converts on the first try and a picture that fits keeps its own size.
[[nodiscard]] SizeChoice SizeForChosenPicture(int width, int height, SizeChoice current, SizeChoice lastFit,
                                              Depth depth);
// What will be written for a width x height picture fitted into `box`: "4000 x 3000" at the
// original size or when the picture already fits, else "4000 x 3000 → 160 x 120" (the
// arrow in UTF-8), the fitted size as FitSize makes it. Empty for a size below 1 x 1.
[[nodiscard]] std::string SizeLabel(int width, int height, const FitBox& box);
// The one line that says a chosen picture was switched to `choice` (SizeForChosenPicture):
// "Too large at its own size: fitted to 160 x 160". Empty for kOriginal, which is never
// switched to.
[[nodiscard]] std::string FittedNoticeText(SizeChoice choice);

// Why `path` is refused before any reader runs, the checks LoadPictureFor makes first:
// kUnknownType for a name whose extension has no reader; kCannotOpen with the system's
// reason, or with kNotRegularFileReason for a FIFO, a device, a socket or a folder (opened
// without waiting, and never read); kLibraryMissing when `available` (null asks
// ReaderAvailable, which loads libheif for a HEIF, HEIC or AVIF name) says the type's
// reader cannot run. Nothing when a reader may try the file.
[[nodiscard]] std::optional<Failure> InputRefusal(const std::string& path, bool (*available)(int type) = nullptr);
// The same checks for `path` read as `type` (an ImageFileType; kFileTypeNone is kUnknownType),
// for a caller that chose the type itself.
[[nodiscard]] std::optional<Failure> InputRefusalAs(const std::string& path, int type,
                                                    bool (*available)(int type) = nullptr);
// The same checks for a file already open.
[[nodiscard]] std::optional<Failure> InputRefusalAs(const CPictureSource& source, int type,
                                                    bool (*available)(int type) = nullptr);

// Reads `path` as a conversion with `options` takes it: the reader from the extension,
// the size from the header checked by CheckPictureSize before any pixels are decoded, then
// the picture decoded upright, at its size or fitted into options.fit (a JPEG shrunk while
// it is decoded). A picture read in part is kept. The picture (the caller owns it), or
// kUnknownType, kCannotOpen, kNotPicture, kTooLarge, kFitTooLarge or kOutOfMemory. Image
// databases are read like any picture; nothing needs to be set up first.
[[nodiscard]] Result<std::unique_ptr<CImageObject>> LoadPictureFor(const std::string& path,
                                                                   const ConvertOptions& options);
// The same for a file already open, read as `type` (its name's, or a caller's choice).
[[nodiscard]] Result<std::unique_ptr<CImageObject>> LoadPictureFor(CPictureSource& source, int type,
                                                                   const ConvertOptions& options);

// LoadPictureFor for a request that lets the size be chosen as the dialog chooses it for a
// newly chosen picture (SizeForChosenPicture, the last fit 160 x 160): a picture whose
// header shows it too large at its own size is loaded fitted instead. `chosen` receives the
// size it was loaded at (kOriginal when kept); ConvertPicture then takes BoxOf(chosen).
// options.fit must be the original size.
[[nodiscard]] Result<std::unique_ptr<CImageObject>> LoadPictureChoosingSize(const std::string& path,
                                                                            const ConvertOptions& options,
                                                                            SizeChoice& chosen);

// Whether the picture `source` (read as `type`, a hint the content may overrule) whose header
// gave `info` failed to load for its size alone: more pixels than any reader takes, or more
// than the budget of the load (LoadAffords; ReducedLoadAffords for a fit, a thumbnail).
// The front ends then say kTooLargeToLoadReason, not that the file is no picture.
[[nodiscard]] bool TooLargeToLoad(const CPictureSource& source, int type, const PictureInfo& info, bool reduced);

// A picture decoded elsewhere (the page's browser), fitted as LoadPictureFor fits a file:
// a copy of `picture` resampled to FitSize(width, height, box), where width x height is the
// picture's own size and may be larger than `picture` when that is already a shrunk copy.
// At the original size (box 0 x 0) the copy keeps the picture's size. The copy (the caller
// owns it), or kNotPicture for a picture without pixels, kOutOfMemory.
[[nodiscard]] Result<std::unique_ptr<CImageObject>> FitPicture(const CImageObject& picture, int width, int height,
                                                               const FitBox& box);

// The bytes of the one-record database for `picture`, taken as it is (options.fit only
// names the refusal), dated `unixTime` (seconds since 1970). The title is UTF-8; it is
// stored as Windows-1252, in the image and as the database name (DatabaseNameFor: the
// title's first 31 characters unless options.databaseName gives a name of its own). kInvalidOptions when Validate refuses `options`; kTooLarge or
// kFitTooLarge from the size guard (CheckPictureSize, here with the picture's own size);
// kWriteFailed for a picture without pixels; kOutOfMemory. Writing the bytes is left to
// the caller (WriteFileReplacing in atomic_file.h).
// `used`, when given, receives the halftoning applied (what Auto chose).
[[nodiscard]] Result<std::vector<std::uint8_t>> ConvertPicture(const CImageObject& picture,
                                                               const ConvertOptions& options, std::int64_t unixTime,
                                                               Halftone* used = nullptr);

// Whether ConvertPicture's `database`, made with `options`, holds its image record
// uncompressed although options.compression asked for RLE or LZ77: the record keeps the
// shorter form, and the compressed one would have been larger (kStoredUncompressedText).
// False for kNone, and for bytes that are not a sound database with a record header.
[[nodiscard]] bool StoredUncompressed(const std::vector<std::uint8_t>& database, const ConvertOptions& options);

// The halftoned levels of `picture` under `options` (title, compression and box play no
// part): an 8-bit picture of its size, each pixel a level 0 (black) .. LevelsOf(depth) - 1
// (white), rows bottom-up as in every store. No size guard: a preview shows what Convert
// would refuse. Null for a picture without pixels or when memory runs out.
[[nodiscard]] std::unique_ptr<CImageObject> PreviewLevels(const CImageObject& picture, const ConvertOptions& options,
                                                         Halftone* used = nullptr);
// The dialog's preview: PreviewLevels painted as the handheld shows them (MakePreviewImage),
// a new 8-bit gray picture the caller owns; null where PreviewLevels gives null.
[[nodiscard]] std::unique_ptr<CImageObject> ConvertToPreview(const CImageObject& picture,
                                                             const ConvertOptions& options);

// What of an image database's first record ReadDatabaseFile reads.
enum class RecordPart { kHeader, kPixels };

// Reads the database at `path` (into `database` when given) and its first record's image
// header, and with RecordPart::kPixels expands the pixels too, for the tools that show a
// database as it is stored. A file larger than kMaxImageDatabaseFileBytes is refused
// before it is read. Nothing when `record` holds it; else kDatabaseTooLarge, kCannotOpen,
// kNotDatabase, kUnsupportedRecord (with `record` holding the header as stored, see
// ReadImageRecordFields) or kDamagedRecord; `database` then holds the container when it was
// sound.
[[nodiscard]] std::optional<Failure> ReadDatabaseFile(const std::string& path, PalmDatabase* database,
                                                      ImageRecord& record, RecordPart part = RecordPart::kPixels);

// ---------------------------------------------------------------------------------------
// The conversion under its first name, for callers that still speak in numbers: a thin
// layer over ConvertToPreview and ConvertPicture. New code calls those.

// GrayDepth, DitherMode and CompressionKind values as ConvertImage takes them; the same
// numbers as Depth, Halftone and Compression.
constexpr int kDepthBlackWhite = static_cast<int>(Depth::kBlackWhite);
constexpr int kDepthGray4 = static_cast<int>(Depth::kGray4);
constexpr int kDepthGray16 = static_cast<int>(Depth::kGray16);
constexpr int kDitherNone = static_cast<int>(Halftone::kNone);
constexpr int kDitherOrdered = static_cast<int>(Halftone::kOrdered);
constexpr int kDitherDiffusion = static_cast<int>(Halftone::kErrorDiffusion);
constexpr int kCompressNone = static_cast<int>(Compression::kNone);
constexpr int kCompressRle = static_cast<int>(Compression::kRle);
constexpr int kCompressLz77 = static_cast<int>(Compression::kLz77);

// What became of a file-mode ConvertImage.
constexpr int kConvertWritten = 1;         // the database file was written
constexpr int kConvertWriteFailed = 0;     // nothing written; an old file of that name is untouched
constexpr int kConvertTooLarge = -1;       // padded width or height does not fit the record header
constexpr int kConvertInvalidOptions = -2; // a compression outside the list; nothing written


// File mode (outputPath not null): writes the one-record database dated DatabaseTimeNow()
// through WriteFileReplacing and answers null; `outcome`, when given, receives
// kConvertWritten, kConvertWriteFailed (also for a picture without pixels),
// kConvertTooLarge (the size guard) or kConvertInvalidOptions (a compression outside the
// list, or what Validate refuses: a gamma outside 0.2..2.0, a title of more than 63
// characters); for those three nothing is written. The title's bytes are stored as they
// are given. Preview mode (outputPath null): ConvertToPreview's picture (the caller owns
// it), or null for a picture without pixels; `outcome` is not touched. A depth other than
// 0 and 1 means 16 levels; a dither other than 1 and 2 means none. Keeps no state between
// calls, so conversions may run in parallel.
std::unique_ptr<CImageObject> ConvertImage(int depth, const CImageObject& source, const char* outputPath,
                                           const char* title, int compression, int dither, float gamma,
                                           int* outcome = nullptr);
