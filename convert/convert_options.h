#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "convert/name_limits.h"

// Output depth; each value is the index of its row in the dialog's list and the number
// that the settings store and ConvertImage have always used.
enum class Depth { kBlackWhite = 0, kGray4 = 1, kGray16 = 2 };
// Halftoning method; the index of its radio button.
// kAuto chooses per picture (ChooseHalftone): none for a flat drawing, diffusion for a photo.
enum class Halftone { kNone = 0, kOrdered = 1, kErrorDiffusion = 2, kAuto = 3 };
// Compression to try; the value is also the image record's header byte 32.
enum class Compression { kNone = 0, kRle = 1, kLz77 = 2 };

// The dialog's and the page's size list: the picture as it is, or fitted into the screen of
// a handheld (160 x 160, or 320 x 320 on high-density models). Each value is its row.
enum class SizeChoice { kOriginal = 0, kFit160 = 1, kFit320 = 2 };

// The box a picture is scaled down into, keeping its aspect ratio; 0 x 0 keeps the
// original size. Each side of a real box is 1 to kMaxFitSide.
struct FitBox {
    int width = 0;
    int height = 0;
    [[nodiscard]] bool IsOriginal() const { return width == 0 && height == 0; }
};
constexpr int kMaxFitSide = 65535;

// Gamma values the converter accepts, both ends included.
constexpr float kMinGamma = 0.2f;
constexpr float kMaxGamma = 2.0f;
// The gamma range as people read it ("0.2 to 2.0"), for the messages of every front end.
[[nodiscard]] std::string GammaRangeText();
// A typed gamma: a plain decimal (digits with at most one '.', an optional leading '+',
// spaces around ignored) that lies in kMinGamma..kMaxGamma once it has become a 32-bit
// float. Nothing for any other text: no exponent ("1e0"), no comma, no "nan" or "inf", so
// every front end accepts the same spellings.
[[nodiscard]] std::optional<float> ParseGamma(std::string_view text);

// Everything a conversion is asked for. The defaults are the dialog's first-start settings.
struct ConvertOptions {
    Depth depth = Depth::kGray4;
    Halftone halftone = Halftone::kErrorDiffusion;
    Compression compression = Compression::kRle;
    float gamma = 1.2f;
    std::string title;
    // The database's name (UTF-8, at most kMaxDatabaseNameChars characters); empty means
    // the title's first 31 characters. A run that renamed a clash (CDatabaseNamer in
    // database_name.h) puts the unique name here; the image keeps its title.
    std::string databaseName;
    // Original size unless a box is chosen. The load applies it (LoadPictureFor in
    // conversion.h); ConvertPicture and the preview take the picture they are given as it
    // is, and the box only names ConvertPicture's size refusal.
    FitBox fit;
};

// Why the options cannot be converted with, or nothing when they can: every enum holds one
// of its listed values, the gamma lies in kMinGamma..kMaxGamma and the title has at most
// kMaxTitleChars characters (TitleChars) and is not blank (IsBlankTitle: kEnterTitleText,
// as the database would have no name), the database name has at most 31 characters, and
// the fit box is 0 x 0 or has both sides in
// 1..kMaxFitSide.
[[nodiscard]] std::optional<std::string> Validate(const ConvertOptions& options);

// A stored or list number as its enum; nothing for a number outside the list.
[[nodiscard]] std::optional<Depth> DepthFromInt(int value);
[[nodiscard]] std::optional<Halftone> HalftoneFromInt(int value);
[[nodiscard]] std::optional<Compression> CompressionFromInt(int value);
[[nodiscard]] std::optional<SizeChoice> SizeChoiceFromInt(int value);
// The box of a size choice.
[[nodiscard]] FitBox BoxOf(SizeChoice choice);

// Characters of a title held as UTF-8, as Utf8CharacterCount counts them: each byte that
// is not part of a valid sequence counts as one, since it becomes one character stored.
[[nodiscard]] int TitleChars(const std::string& title);

// 1 when `title` is empty once spaces (ASCII white space and no-break spaces) are trimmed
// from both ends: every front end refuses it with kEnterTitleText.
[[nodiscard]] bool IsBlankTitle(const std::string& title);

// Levels (2, 4 or 16) of a depth.
[[nodiscard]] int LevelsOf(Depth depth);
