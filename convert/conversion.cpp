/*
 * Loads pictures, converts them into one-record image databases and words the failures for every
 * front end. A load opens the file once through a CPictureSource, refuses it early on type, open
 * and library checks, reads the header, applies the size guard to the header's display size, then
 * decodes, and DecodeFor guards again on the decoded pixels. ConvertPicture repeats the guard on
 * the picture it is given before halftoning, building the record and wrapping it in a database.
 * Failures travel as Failure values inside Result; RefusalText and FailureReason turn them into
 * text. ConvertImage maps the older numeric interface onto the same calls.
 */
#include "convert/conversion.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

#include "convert/atomic_file.h"
#include "convert/convert_image.h"
#include "convert/database_name.h"
#include "convert/database_decoder.h"
#include "convert/fit.h"
#include "convert/halftone_choice.h"
#include "convert/image_record.h"
#include "convert/input_picture.h"
#include "convert/picture_load.h"
#include "convert/messages.h"
#include "convert/output_name.h"
#include "convert/palm_database.h"
#include "convert/text_encoding.h"
#include "convert/extension.h"
#include "image/image_limits.h"
#include "image/image_object.h"
#include "image/picture_info.h"
#include "image/picture_source.h"

namespace {

// The size guard: the one place that says which pictures are converted. In 64 bits, so
// that the product of a huge picture cannot wrap below the limit.
bool PassesGuard(Depth depth, int width, int height)
{
    // Both limits must hold: fewer than kMaxConvertPixels pixels, and padded sides the record
    // takes at this depth. For example, 400 x 327 = 130800 passes the pixel limit, while 400 x 328
    // = 131200 does not.
    return std::int64_t{width} * height < kMaxConvertPixels && FitsImageRecord(depth, width, height);
}

Failure TooLargeFor(const FitBox& box)
{
    // The box only picks the wording: kTooLarge at the original size, kFitTooLarge for a fit. The
    // detail stays empty, so FailureReason adds nothing.
    return {box.IsOriginal() ? Refusal::kTooLarge : Refusal::kFitTooLarge, {}};
}

// The guard for a picture already at the size it will be converted at; the box only
// names the refusal.
std::optional<Failure> GuardFailure(int width, int height, Depth depth, const FitBox& box)
{
    // The caller passes the size the picture will be converted at, already fitted where a box
    // applies; no fitting happens here.
    if (PassesGuard(depth, width, height))
        return std::nullopt;
    return TooLargeFor(box);
}

// Whether the file could be opened as a picture file at all, and if not why: the system's
// reason, or kNotRegularFileReason for a FIFO, a device or a folder (the source's rule, so
// a FIFO is not waited on, and nothing but a regular file is read).
std::optional<std::string> OpenProblem(const CPictureSource& source)
{
    // EINVAL from the source stands for its not-a-regular-file rule and gets the fixed reason; any
    // other errno is worded by strerror.
    if (source.IsOpen())
        return std::nullopt;
    if (source.OpenError() == EINVAL)
        return std::string(kNotRegularFileReason);
    return std::string(std::strerror(source.OpenError()));
}

Result<std::unique_ptr<CImageObject>> DecodeFor(CPictureSource& source, const SourceHeader& header,
                                                const ConvertOptions& options)
{
    // An allocation failure here throws bad_alloc, which LoadPictureFor and
    // LoadPictureChoosingSize turn into kOutOfMemory.
    auto picture = std::make_unique<CImageObject>();
    const FitBox& box = options.fit;
    // At the original size, any result but kFailed counts as loaded, so a picture read only in
    // part is kept; the fitted load reports success as nonzero.
    const bool loaded = box.IsOriginal()
                            ? LoadPicture(source, header, LoadRequest{}, *picture) != ReadResult::kFailed
                            : LoadFittedPicture(source, header, box.width, box.height, *picture) != 0;
    if (!loaded) {
        // The reader the content chose, as the load chose it.
        const int chosen = header.type;
        if (chosen == kFileTypePdb) {
            // A database of a kind we do not read is named as such, and one whose record is
            // damaged as damaged, in the words of every other reader of databases.
            ImageRecord record;
            // The database is read once more only to tell an unsupported or damaged record apart;
            // any other result falls through to kNotPicture below.
            const DatabaseImageResult read = ReadDatabaseImage(source, record);
            if (read == DatabaseImageResult::kUnsupportedRecord)
                return Failure{Refusal::kUnsupportedRecord, UnsupportedRecordReason(record.header)};
            if (read == DatabaseImageResult::kDamagedRecord)
                return Failure{Refusal::kDamagedRecord, {}};
        }
        // A header the readers' limits refuse is no damaged file, and says so.
        const bool huge = TooLargeToLoad(source, chosen, header.info, !box.IsOriginal());
        return Failure{Refusal::kNotPicture, huge ? kTooLargeToLoadReason : ""};
    }
    // The pixels have the last word: a reader may give another size than its header said.
    if (std::optional<Failure> refusal = GuardFailure(picture->GetWidth(), picture->GetHeight(), options.depth, box))
        return *std::move(refusal);
    return picture;
}

}  // namespace

const char* RefusalText(Refusal refusal)
{
    // The three open-related refusals share one headline. kWriteFailed breaks out to the final
    // return, which also covers any value outside the listed enumerators.
    switch (refusal) {
    case Refusal::kCannotOpen:
    case Refusal::kUnknownType:
    case Refusal::kNotPicture:
        return kOpenFailedText;
    case Refusal::kTooLarge:
        return kTooLargeChooseFitText;
    case Refusal::kFitTooLarge:
        return kFitTooLargeText;
    case Refusal::kInvalidOptions:
        return kInvalidOptionsText;
    case Refusal::kOutOfMemory:
        return kOutOfMemoryText;
    case Refusal::kNotDatabase:
        return kNotDatabaseText;
    case Refusal::kDamagedRecord:
        return kDamagedRecordText;
    case Refusal::kUnsupportedRecord:
        return kUnsupportedRecordText;
    case Refusal::kDatabaseTooLarge:
        return kDatabaseTooLargeText;
    case Refusal::kLibraryMissing:
        return kHeifLibraryMissing;
    case Refusal::kBlankTitle:
        return kEnterTitleText;
    case Refusal::kOutputIsInput:
        return kOutputIsInputText;
    case Refusal::kWriteFailed:
        break;
    }
    return kWriteFailedText;
}

std::string FailureReason(const Failure& failure)
{
    // A detail given with the failure wins over the refusal's own reason; only kUnknownType and
    // kNotPicture have one.
    if (!failure.detail.empty())
        return failure.detail;
    switch (failure.refusal) {
    case Refusal::kUnknownType:
        return kNoReaderReason;
    case Refusal::kNotPicture:
        return kNotPictureReason;
    default:
        return {};
    }
}

std::string FailureText(const Failure& failure)
{
    // For example, kNotPicture with no detail gives kOpenFailedText, then ": ", then
    // kNotPictureReason; kTooLarge gives its headline alone.
    std::string text = RefusalText(failure.refusal);
    if (const std::string reason = FailureReason(failure); !reason.empty())
        text += ": " + reason;
    return text;
}

std::string DefaultTitle(const std::string& fileName)
{
    // Any folder part is dropped before the title is derived, and the cut counts whole UTF-8
    // characters, so a character is never split.
    const std::string name = fileName.substr(FileNameStart(fileName));
    return Utf8Prefix(DeriveOutputAndTitle(name).title, static_cast<std::size_t>(kMaxTitleChars));
}

std::optional<Failure> CheckPictureSize(int width, int height, const ConvertOptions& options)
{
    // A size below 1 x 1 passes, so a header with no usable size is left to the decode and its own
    // checks.
    if (width < 1 || height < 1)
        return std::nullopt;
    const FitBox& box = options.fit;
    const FittedSize size = FitSize(width, height, box.width, box.height);
    return GuardFailure(size.width, size.height, options.depth, box);
}

SizeChoice SizeForChosenPicture(int width, int height, SizeChoice current, SizeChoice lastFit, Depth depth)
{
    // Only depth and box are set; title, compression and the rest keep their defaults, which the
    // size guard does not read.
    ConvertOptions options;
    options.depth = depth;
    options.fit = BoxOf(current);
    if (!CheckPictureSize(width, height, options))
        return current;
    // For example, a 4000 x 3000 picture with current kOriginal fails the guard (12000000 pixels),
    // so lastFit is returned, and kOriginal there becomes kFit160.
    return lastFit == SizeChoice::kOriginal ? SizeChoice::kFit160 : lastFit;
}

namespace {

std::string SizeText(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

std::string SizeLabel(int width, int height, const FitBox& box)
{
    if (width < 1 || height < 1)
        return {};
    const std::string own = SizeText(width, height);
    if (box.IsOriginal())
        return own;
    const FittedSize fitted = FitSize(width, height, box.width, box.height);
    // A box the picture already fits in leaves the size unchanged, so no arrow is shown.
    if (fitted.width == width && fitted.height == height)
        return own;
    return own + " \xE2\x86\x92 " + SizeText(fitted.width, fitted.height);  // U+2192, the arrow
}

std::string FittedNoticeText(SizeChoice choice)
{
    // kOriginal yields an empty text; the notice only ever names a fit box.
    const FitBox box = BoxOf(choice);
    if (box.IsOriginal())
        return {};
    return std::string(kFittedNoticeText) + " " + SizeText(box.width, box.height);
}

std::optional<Failure> InputRefusal(const std::string& path, bool (*available)(int type))
{
    return InputRefusalAs(path, InputTypeFromPath(path), available);
}

std::optional<Failure> InputRefusalAs(const std::string& path, int type, bool (*available)(int type))
{
    // An unknown type is refused before the file is opened, so such a path is never touched.
    if (type == kFileTypeNone)
        return Failure{Refusal::kUnknownType, {}};
    const CPictureSource source(path);
    return InputRefusalAs(source, type, available);
}

std::optional<Failure> InputRefusalAs(const CPictureSource& source, int type, bool (*available)(int type))
{
    if (type == kFileTypeNone)
        return Failure{Refusal::kUnknownType, {}};
    if (std::optional<std::string> problem = OpenProblem(source))
        return Failure{Refusal::kCannotOpen, *std::move(problem)};
    // A null `available` falls back to ReaderAvailable, so callers can omit it.
    if (!(available != nullptr ? available : &ReaderAvailable)(type))
        return Failure{Refusal::kLibraryMissing, {}};
    return std::nullopt;
}

Result<std::unique_ptr<CImageObject>> LoadPictureFor(const std::string& path, const ConvertOptions& options)
{
    const int type = InputTypeFromPath(path);
    if (type == kFileTypeNone)
        return Failure{Refusal::kUnknownType, {}};
    // Opened once: every check and read below goes through this descriptor.
    CPictureSource source(path);
    // The same open source serves the refusal checks, the header and the decode, so all of them
    // see one file.
    return LoadPictureFor(source, type, options);
}

Result<std::unique_ptr<CImageObject>> LoadPictureFor(CPictureSource& source, int type, const ConvertOptions& options)
{
    if (std::optional<Failure> refusal = InputRefusalAs(source, type))
        return *std::move(refusal);
    try {
        // A header the size reader does not take is left to the load, which then says why.
        const SourceHeader header = ReadSourceHeader(source, type);
        // When the header cannot be read, the early size check is skipped; DecodeFor still guards
        // the decoded pixels.
        if (header.read) {
            if (std::optional<Failure> refusal =
                    CheckPictureSize(header.info.displayWidth, header.info.displayHeight, options))
                return *std::move(refusal);
        }
        return DecodeFor(source, header, options);
    } catch (const std::bad_alloc&) {
        return Failure{Refusal::kOutOfMemory, {}};
    }
}

Result<std::unique_ptr<CImageObject>> LoadPictureChoosingSize(const std::string& path, const ConvertOptions& options,
                                                              SizeChoice& chosen)
{
    // Set before any early return, so `chosen` is defined on every path, including failures.
    chosen = SizeChoice::kOriginal;
    ConvertOptions used = options;
    const int type = InputTypeFromPath(path);
    if (type == kFileTypeNone)
        return Failure{Refusal::kUnknownType, {}};
    CPictureSource source(path);
    if (std::optional<Failure> refusal = InputRefusalAs(source, type))
        return *std::move(refusal);
    try {
        const SourceHeader header = ReadSourceHeader(source, type);
        if (header.read) {
            const int width = header.info.displayWidth;
            const int height = header.info.displayHeight;
            // With both choices kOriginal, a picture that passes keeps kOriginal; one too large at
            // its own size gets kFit160.
            chosen = SizeForChosenPicture(width, height, SizeChoice::kOriginal, SizeChoice::kOriginal, options.depth);
            used.fit = BoxOf(chosen);
            // Even the fitted size can still fail, which gives kFitTooLarge; the caller gets no
            // further fallback.
            if (std::optional<Failure> refusal = CheckPictureSize(width, height, used))
                return *std::move(refusal);
        }
        // When the header was not read, `used` keeps options.fit and `chosen` stays kOriginal.
        return DecodeFor(source, header, used);
    } catch (const std::bad_alloc&) {
        return Failure{Refusal::kOutOfMemory, {}};
    }
}

bool TooLargeToLoad(const CPictureSource& source, int type, const PictureInfo& info, bool reduced)
{
    // The content may overrule `type`, so the budget is checked for the reader that would really
    // run.
    const int chosen = ChooseReadType(source, type);
    // The pixel limit uses info.width and info.height, not the display size that CheckPictureSize
    // takes.
    return ExceedsPixelLimit(info.width, info.height)
           || (reduced ? ReducedLoadAffords(source, chosen, info) : LoadAffords(chosen, info, 0, 0, false)) == 0;
}

Result<std::unique_ptr<CImageObject>> FitPicture(const CImageObject& picture, int width, int height,
                                                 const FitBox& box)
{
    if (!picture.IsValid() || picture.GetWidth() < 1 || picture.GetHeight() < 1 || width < 1 || height < 1)
        return Failure{Refusal::kNotPicture, {}};
    try {
        // The target comes from the width and height passed in, not from the picture, so a shrunk
        // preview copy still fits as the full file would.
        const FittedSize size = box.IsOriginal() ? FittedSize{picture.GetWidth(), picture.GetHeight()}
                                                 : FitSize(width, height, box.width, box.height);
        auto fitted = std::make_unique<CImageObject>();
        // A failed resample is reported as kOutOfMemory, the only reason it is treated as having.
        if (!ResamplePicture(picture, size.width, size.height, *fitted))
            return Failure{Refusal::kOutOfMemory, {}};
        return fitted;
    } catch (const std::bad_alloc&) {
        return Failure{Refusal::kOutOfMemory, {}};
    }
}

Result<std::vector<std::uint8_t>> ConvertPicture(const CImageObject& picture, const ConvertOptions& options,
                                                 std::int64_t unixTime, Halftone* used)
{
    // Order matters: options first, then pixels, then the size guard, so that an invalid option is
    // reported even for a picture that is too large.
    if (std::optional<std::string> problem = Validate(options))
        return Failure{Refusal::kInvalidOptions, *std::move(problem)};
    const int width = picture.GetWidth();
    const int height = picture.GetHeight();
    if (width < 1 || height < 1)
        return Failure{Refusal::kWriteFailed, {}};
    if (std::optional<Failure> refusal = GuardFailure(width, height, options.depth, options.fit))
        return *std::move(refusal);
    try {
        const std::unique_ptr<CImageObject> levels = PreviewLevels(picture, options, used);
        if (!levels)
            return Failure{Refusal::kWriteFailed, {}};
        const std::vector<std::uint8_t> record =
            BuildImageRecord(*levels, options.depth, options.compression, options.title);
        if (record.empty())
            return Failure{Refusal::kWriteFailed, {}};
        std::vector<std::uint8_t> database = BuildImageDatabase(record, DatabaseNameFor(options), unixTime);
        // An empty database is reported as a size failure, named by the box like the guard's
        // refusals.
        if (database.empty())
            return TooLargeFor(options.fit);
        return database;
    } catch (const std::bad_alloc&) {
        return Failure{Refusal::kOutOfMemory, {}};
    }
}

bool StoredUncompressed(const std::vector<std::uint8_t>& database, const ConvertOptions& options)
{
    // Asking for no compression can never count as stored uncompressed.
    if (options.compression == Compression::kNone)
        return false;
    PalmDatabase layout;
    if (!ReadPalmDatabaseLayout(database.data(), database.size(), layout) || layout.records.empty())
        return false;
    const std::size_t start = layout.records[0].offset;
    // The first record must reach the end of the header; otherwise the compression byte would lie
    // outside it.
    if (PalmRecordEnd(layout, 0, database.size()) < start + sizeof(ImageRecordHeader))
        return false;
    // Reads the header's compression field straight from the stored bytes, at its offset within
    // the record.
    return database[start + offsetof(ImageRecordHeader, compression)] == static_cast<std::uint8_t>(Compression::kNone);
}

std::unique_ptr<CImageObject> PreviewLevels(const CImageObject& picture, const ConvertOptions& options,
                                            Halftone* used)
{
    auto levels = std::make_unique<CImageObject>();
    if (!MakeGrayImage(picture, options.gamma, *levels))
        return nullptr;
    // Auto chooses from the gray levels before halftoning, and `used` records the choice the
    // halftoning then applies.
    const Halftone halftone = options.halftone == Halftone::kAuto ? ChooseHalftone(*levels) : options.halftone;
    if (used != nullptr)
        *used = halftone;
    HalftoneGrayImage(*levels, options.depth, halftone);
    return levels;
}

std::unique_ptr<CImageObject> ConvertToPreview(const CImageObject& picture, const ConvertOptions& options)
{
    const std::unique_ptr<CImageObject> levels = PreviewLevels(picture, options);
    if (!levels)
        return nullptr;
    return MakePreviewImage(picture, *levels, options.depth);
}

std::optional<Failure> ReadDatabaseFile(const std::string& path, PalmDatabase* database, ImageRecord& record,
                                        RecordPart part)
{
    CPictureSource source(path);
    if (std::optional<std::string> problem = OpenProblem(source))
        return Failure{Refusal::kCannotOpen, *std::move(problem)};
    // Told apart from an unreadable file so the message says why; the read below keeps the
    // same cap, for a file that grows in between.
    if (source.Size() > kMaxImageDatabaseFileBytes)
        return Failure{Refusal::kDatabaseTooLarge, {}};
    std::vector<std::uint8_t> bytes;
    if (ReadDatabaseBytes(source, bytes, kMaxImageDatabaseFileBytes) != DatabaseFileRead::kRead)
        return Failure{Refusal::kCannotOpen, {}};
    PalmDatabase parsed;
    if (!ReadPalmDatabase(bytes.data(), bytes.size(), parsed) || parsed.records.empty())
        return Failure{Refusal::kNotDatabase, {}};
    const std::vector<std::uint8_t>& data = parsed.records[0].data;
    const int decoded = part == RecordPart::kPixels ? DecodeImageRecord(data.data(), data.size(), record)
                                                    : ReadImageRecordHeader(data.data(), data.size(), record);
    ImageRecord fields;
    std::string unsupported;
    // Only when decoding fails are the stored fields read, to tell an unsupported type or
    // compression from damage.
    if (!decoded && ReadImageRecordFields(data.data(), data.size(), fields))
        unsupported = UnsupportedRecordReason(fields.header);
    if (!unsupported.empty())
        record = std::move(fields);
    if (database != nullptr)
        *database = std::move(parsed);
    if (!unsupported.empty())
        return Failure{Refusal::kUnsupportedRecord, std::move(unsupported)};
    if (!decoded)
        return Failure{Refusal::kDamagedRecord, {}};
    return std::nullopt;
}

namespace {

int OutcomeOf(const Failure& failure)
{
    // Only size and option refusals have their own outcome; every other refusal, kOutOfMemory
    // included, becomes kConvertWriteFailed.
    switch (failure.refusal) {
    case Refusal::kTooLarge:
    case Refusal::kFitTooLarge:
        return kConvertTooLarge;
    case Refusal::kInvalidOptions:
        return kConvertInvalidOptions;
    default:
        return kConvertWriteFailed;
    }
}

// The file-mode answer of ConvertImage.
int WriteConverted(const CImageObject& source, const ConvertOptions& options, const char* outputPath)
{
    const Result<std::vector<std::uint8_t>> database = ConvertPicture(source, options, DatabaseTimeNow());
    if (!database)
        return OutcomeOf(database.Error());
    const std::vector<std::uint8_t>& bytes = database.Value();
    // Only success or failure is kept from the write; the errno in its result is dropped.
    return WriteFileReplacing(outputPath, bytes.data(), bytes.size()).Written() ? kConvertWritten
                                                                                  : kConvertWriteFailed;
}

}  // namespace

std::unique_ptr<CImageObject> ConvertImage(int depth, const CImageObject& source, const char* outputPath,
                                           const char* title, int compression, int dither, float gamma,
                                           int* outcome)
{
    // The numbers outside the lists keep the meanings they always had, except a compression
    // code, which no reader could decode.
    ConvertOptions options;
    // A depth outside the list falls back to kGray16.
    options.depth = DepthFromInt(depth).value_or(Depth::kGray16);
    // Numbers outside 1 and 2 mean no dithering here, as they always did.
    const Halftone listed = HalftoneFromInt(dither).value_or(Halftone::kNone);
    // Auto is mapped to none, so this entry never lets the content choose the halftoning.
    options.halftone = listed == Halftone::kAuto ? Halftone::kNone : listed;
    options.gamma = gamma;
    // Preview mode stops here: compression and title go unused, and `outcome` is left untouched.
    if (outputPath == nullptr)
        return ConvertToPreview(source, options);
    const std::optional<Compression> typedCompression = CompressionFromInt(compression);
    int result = kConvertInvalidOptions;
    if (typedCompression) {
        options.compression = *typedCompression;
        // This entry stores the title's bytes as they are given; the typed calls take UTF-8
        // and store Windows-1252, and every byte survives that round trip.
        options.title = Windows1252ToUtf8(title ? title : "");
        result = WriteConverted(source, options, outputPath);
    }
    if (outcome != nullptr)
        *outcome = result;
    return nullptr;
}
