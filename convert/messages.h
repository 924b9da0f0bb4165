#pragma once

#include <cstddef>

#include "convert/name_limits.h"

// A text that quotes a limit, made at compile time from the limit's constant, so that the
// two never disagree.
template <std::size_t kSize>
struct LimitText {
    char text[kSize]{};
};
constexpr std::size_t DecimalDigits(int value)
{
    std::size_t digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}
// `before`, the decimal digits of kNumber (not negative), then `after`.
template <int kNumber, std::size_t kBefore, std::size_t kAfter>
constexpr LimitText<kBefore - 1 + DecimalDigits(kNumber) + kAfter> TextWithLimit(const char (&before)[kBefore],
                                                                                 const char (&after)[kAfter])
{
    static_assert(kNumber >= 0);
    LimitText<kBefore - 1 + DecimalDigits(kNumber) + kAfter> made;
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < kBefore; ++i)
        made.text[at++] = before[i];
    int number = kNumber;
    for (std::size_t i = DecimalDigits(kNumber); i > 0; --i, number /= 10)
        made.text[at + i - 1] = static_cast<char>('0' + number % 10);
    at += DecimalDigits(kNumber);
    for (std::size_t i = 0; i < kAfter; ++i)
        made.text[at++] = after[i];
    return made;
}

// The texts the product shows, in the dialog's message boxes and on the command line's
// standard error. The first group is what the converter has always said.
constexpr const char* kOpenFailedText = "Fail to open the input file";
constexpr const char* kTooLargeText = "File size too large.";
constexpr const char* kConvertedText = "File is converted successfully";
constexpr const char* kErrorCaption = "Error";
constexpr const char* kConvertCaption = "Convert";
// Said where the converter used to stay silent.
constexpr const char* kWriteFailedText = "Fail to write the output file";
constexpr const char* kInvalidOptionsText = "Invalid conversion options";
constexpr const char* kQueueFailedText = "Fail to queue the file for HotSync";
// A picture at its original size that is too large for the record; shown in place of the
// bare kTooLargeText when no fit size is chosen.
constexpr const char* kTooLargeChooseFitText =
    "File size too large.\nChoose a fit size, such as 160 x 160, to convert a large picture.";
// What the halftoning "Auto" chose for a picture, on its line.
constexpr const char* kAutoChoseNoneText = "auto chose none: a drawing";
constexpr const char* kAutoChoseDiffusionText = "auto chose diffusion: a photo";
// The command-line tool's words for the same, naming its own option.
constexpr const char* kTooLargeFitOptionText =
    "File size too large.\nChoose a fit size, such as --fit 160x160, to convert a large picture.";
// Even the fitted picture would be too large for the record.
constexpr const char* kFitTooLargeText =
    "File size too large.\nThe picture fitted to this size is still too large: choose a smaller fit size.";
// The dialog's reasons on the second line of kOpenFailedText, when a chosen file is refused.
constexpr const char* kNoReaderReason = "unknown extension, not a picture this program reads";
constexpr const char* kNotPictureReason = "not a picture";
constexpr const char* kCannotReadReason = "cannot be read";
constexpr const char* kTooLargeToLoadReason = "too large to load";
// The second line of kConvertedText.
constexpr const char* kWrittenToText = "Written to";
constexpr const char* kQueuedForText = "queued for the HotSync user";
// The command line's note on a database queued for HotSync; the user's name follows.
constexpr const char* kQueuedForUserText = "queued for";
// The command line's own, for what the dialog never has to say.
constexpr const char* kNotDatabaseText = "Not an image database";
constexpr const char* kDamagedRecordText = "Damaged image record";
// A sound image record of a kind no writer we know makes: its depth code or its compression
// code is not one we read. Followed by the reason naming the code ("unsupported image type
// 0x05"; see UnsupportedRecordReason), so nobody takes a well-formed file for a damaged one.
constexpr const char* kUnsupportedRecordText = "Unsupported image record";
constexpr const char* kUnsupportedImageTypeReason = "unsupported image type";
constexpr const char* kUnsupportedCompressionReason = "unsupported compression";
constexpr const char* kDatabaseTooLargeText = "Not an image database: the file is too large";
constexpr const char* kOutputIsInputText = "The output would replace an input file";
// An input that is a FIFO, a device, a socket or a folder is never opened for reading:
// the read could wait forever, and none of them holds a picture. The dialog shows it on
// the second line of kOpenFailedText, the command line after it (see InputRefusal).
constexpr const char* kNotRegularFileReason = "not a regular file (a FIFO, a device or a folder)";
// A command of the dialog asked for with no picture chosen.
constexpr const char* kChoosePictureFirstText = "Choose a picture first";
// A user name no install aide lists, before the name in quotes: "no HotSync user 'bob'".
constexpr const char* kNoHotSyncUserText = "no HotSync user";
// An aide that lists no user at all; where users come from follows.
constexpr const char* kNoHotSyncUsersText = "no HotSync users.";
// The dialog's Convert with Auto Install ticked and no HotSync user selected.
constexpr const char* kChooseHotSyncUserText = "Choose the HotSync user";
// The dialog's question before Convert replaces a database it did not write in this run.
constexpr const char* kReplaceExistingText = "Replace the existing file?";
// The dialog's line under the Title box, before the characters the handheld lacks.
constexpr const char* kTitleLacksText = "Stored as '?': ";
// The dialog program's usage, printed by `quillmark --help` (and -h) without opening it.
constexpr const char* kDialogUsageText =
    "Usage: quillmark [FILE...]\n"
    "Opens the conversion dialog; the FILEs (pictures, or folders of pictures) are chosen as if\n"
    "dropped on it: one picture as it is, several as a batch.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "The command-line tool is quillmark-cli.\n";
// Why HEIF, HEIC and AVIF files are refused when libheif cannot be opened.
constexpr const char* kHeifLibraryMissing =
    "HEIF, HEIC and AVIF pictures need libheif (the package libheif1), which could not be loaded.";
// Said by both front ends when an allocation fails.
constexpr const char* kOutOfMemoryText = "Not enough memory";
// A picture too large at its own size that was switched to a fit size when chosen; the
// box follows ("... fitted to 160 x 160"). See FittedNoticeText.
constexpr const char* kFittedNoticeText = "Too large at its own size: fitted to";
// RLE or LZ77 was asked for and would have been larger, so the record holds the pixels as
// they are. See StoredUncompressed.
constexpr const char* kStoredUncompressedText = "stored uncompressed: smaller";
// A title that is empty once spaces are trimmed: the database would have no name.
constexpr const char* kEnterTitleText = "Enter a title";
// A picture of a batch whose database name another picture of the batch has: the note
// before the new name ("renamed \"IMG_0001 2\": \"IMG_0001\" is taken").
constexpr const char* kRenamedDatabaseText = "renamed";
// The command line's note on a queued database that took the place of one of the same
// name, before that name: "queued for alice, replacing the queued \"IMG_0001\"".
constexpr const char* kReplacingQueuedText = "replacing the queued";
// A picture whose proposed output file another picture of the run writes: the note before
// that file's name, the picture's own output being numbered ("IMG_0001 2.pdb").
constexpr const char* kOutputRenamedText = "another picture writes";
// A database of the request that is the output it writes for another of its inputs (a
// second run over one folder): "IMG_0001.pdb: the result of IMG_0001.jpg, replaced".
constexpr const char* kResultOfText = "the result of";
constexpr const char* kReplacedText = "replaced";
// The HotSync user's naming record could not be kept: the databases are queued, but a
// later run may not know them; the system's reason follows.
constexpr const char* kNamingRecordFailedText = "the record of the names handed out could not be written";
// A database written but not queued as asked; the user and the reason follow.
constexpr const char* kNotQueuedText = "converted, but not queued for";
// Where a title is typed: what of it names the database.
inline constexpr auto kDatabaseNameRule =
    TextWithLimit<kMaxDatabaseNameChars>("the database name is the title's first ", " characters");
constexpr const char* kDatabaseNameRuleText = kDatabaseNameRule.text;
// The tip of the dialog's Title box.
inline constexpr auto kDatabaseNameTip =
    TextWithLimit<kMaxDatabaseNameChars>("The database name; the handheld shows its first ", " characters.");
constexpr const char* kDatabaseNameTipText = kDatabaseNameTip.text;
// What each option suits, for a person choosing for a mixed batch: the dialog's tooltips.
constexpr const char* kHalftoneNoneAdvice = "Suits drawings, icons and text: flat areas stay clean, edges stay sharp.";
constexpr const char* kHalftoneOrderedAdvice =
    "Suits charts and shaded drawings: an even pattern, with no speckle to move between pictures.";
constexpr const char* kHalftoneDiffusionAdvice =
    "Suits photos: smooth tones from few grays; it speckles flat drawings and icons.";
constexpr const char* kDepthBlackWhiteAdvice = "Suits text and line drawings; the smallest databases.";
constexpr const char* kDepthGray4Advice = "Suits most pictures, drawings and photos alike, on any handheld.";
constexpr const char* kDepthGray16Advice = "Suits photos, on a handheld with a 16-gray screen.";
constexpr const char* kCompressionAdvice =
    "RLE suits drawings and text with flat areas; LZ77 makes photos smallest; None keeps the pixels as they are.";
constexpr const char* kHalftoneAutoAdvice =
    "Suits a mixed batch: each picture gets None if it is a flat drawing or icon, Error Diffusion if it is a photo.";
