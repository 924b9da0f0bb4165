#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/convert_options.h"
#include "convert/image_record.h"

class CImageObject;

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

// Fills `table` (256 bytes) with the gray value for each gray 0..255 at `gamma`: the
// integer part of 255 x (i / 255)^(1 / gamma) + 0.5. A gamma outside 0.2..2.0 still
// gives values 0..255.
void BuildGammaTable(std::uint8_t* table, float gamma);

// The conversion runs in stages, each usable on its own:
//   MakeGrayImage -> HalftoneGrayImage -> BuildImageRecord (image_record.h)
//   -> WriteImageDatabase or BuildImageDatabase (palm_database.h);
// the preview is painted from the same levels by MakePreviewImage.

// Stage 1: `work` becomes an 8-bit gray picture of the source's size, each pixel the
// gamma-corrected gray of the source pixel. 1 made; 0 for a source without pixels or a
// work image that cannot be had.
[[nodiscard]] int MakeGrayImage(const CImageObject& source, float gamma, CImageObject& work);
// Stage 2: reduces the gray work image in place to level indices 0 (darkest) .. levels - 1.
// A halftoning value outside the list reduces without dithering; a depth outside it gives
// 16 levels.
void HalftoneGrayImage(CImageObject& work, Depth depth, Halftone halftone);
// A new picture showing the levels as the handheld shows them: an 8-bit gray picture
// (colour type 4, no palette) of the levels' size, level L painted as L x 255 / (levels - 1)
// (0 and 255; 0, 85, 170, 255; multiples of 17), whatever the kind of `source`. Null when
// `levels` has no pixels or no store can be had. The caller owns the result.
[[nodiscard]] std::unique_ptr<CImageObject> MakePreviewImage(const CImageObject& source, const CImageObject& levels,
                                                             Depth depth);

// The typed calls of conversion.h answered the way the dialog reads them; kept for the
// dialog until it calls ConvertPicture itself.
// ConvertPicture dated DatabaseTimeNow(): kWritten with `out` holding the bytes, else as
// ConvertToDatabase answers (`out` untouched).
[[nodiscard]] WriteResult ConvertToDatabaseBytes(const CImageObject& source, const ConvertOptions& options,
                                                 std::vector<std::uint8_t>& out);
// ConvertPicture into the file `path`, dated DatabaseTimeNow(): kInvalidOptions when
// Validate refuses `options`, kTooLarge for a picture the size guard refuses, kWriteFailed
// for a picture without pixels or a file that could not be written (an old file stays as
// it was).
[[nodiscard]] WriteResult ConvertToDatabase(const CImageObject& source, const ConvertOptions& options,
                                            const std::string& path);
// The same; after a kWriteFailed from the file system `reason` holds the system's text for
// the error, else it is emptied.
[[nodiscard]] WriteResult ConvertToDatabase(const CImageObject& source, const ConvertOptions& options,
                                            const std::string& path, std::string& reason);
// The preview of `source` under `options` (title and compression play no part); null for a
// picture without pixels.
[[nodiscard]] std::unique_ptr<CImageObject> ConvertToPreview(const CImageObject& source,
                                                             const ConvertOptions& options);

// ---------------------------------------------------------------------------------------
// The old entry, kept for callers that still speak in numbers. It is a thin layer over the
// typed calls (ConvertToPreview; ConvertPicture through ConvertToDatabase); new code calls
// those. Nothing else belongs below this line.
//
// File mode (outputPath not null): writes the one-record database and answers null;
// `outcome`, when given, receives kConvertWritten, kConvertWriteFailed (also for a picture
// without pixels), kConvertTooLarge (the size guard) or kConvertInvalidOptions (a
// compression outside the list, or what Validate refuses: a gamma outside 0.2..2.0, a
// title of more than 63 characters); for those three nothing is written. The file is
// replaced only once it is complete. Preview mode (outputPath null): answers a new picture
// showing the halftoned levels as MakePreviewImage paints them (the caller owns it), or
// null for a picture without pixels; `outcome` is not touched. A depth other than 0 and 1
// means 16 levels; a dither other than 1 and 2 means none. Keeps no state between calls,
// so conversions may run in parallel.
std::unique_ptr<CImageObject> ConvertImage(int depth, const CImageObject& source,
                                           const char* outputPath, const char* title,
                                           int compression, int dither, float gamma,
                                           int* outcome = nullptr);
