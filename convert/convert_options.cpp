#include "convert/convert_options.h"

#include <cstdint>
#include <cstdio>

#include "convert/messages.h"
#include "convert/text_encoding.h"

namespace {

// Each enum's values run from 0 to its last listed value without gaps.
template <typename Enum>
std::optional<Enum> FromListIndex(int value, Enum last)
{
    if (value < 0 || value > static_cast<int>(last))
        return std::nullopt;
    return static_cast<Enum>(value);
}

template <typename Enum>
bool Listed(Enum value, Enum last)
{
    return FromListIndex(static_cast<int>(value), last).has_value();
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits with at most one '.' and at least one digit: what a person types as a decimal.
bool IsPlainDecimal(std::string_view text)
{
    bool digit = false;
    bool point = false;
    for (const char c : text) {
        if (IsDigit(c)) {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

// Significant digits a double holds exactly, and the largest power of ten it holds exactly.
constexpr int kExactDigits = 15;
constexpr int kExactPowerOfTen = 22;

// The value of a plain decimal as a double. Fifteen significant digits are exact in a
// double and so is 10^k up to 10^22, so the one division rounds once; digits past the
// fifteenth lie far below a float's precision and are dropped. Nothing for a number of
// 10^15 or more, which no range here reaches. (Written out because the page's C++ library
// has no floating-point from_chars, and strtod would follow the locale's decimal point.)
std::optional<double> PlainDecimalValue(std::string_view text)
{
    std::uint64_t mantissa = 0;
    int significant = 0;
    int scale = 0;  // digits of the mantissa after the point, leading zeros included
    bool point = false;
    for (const char c : text) {
        if (c == '.') {
            point = true;
            continue;
        }
        const int digit = c - '0';
        if (significant == 0 && digit == 0) {
            scale += point ? 1 : 0;
        } else if (significant < kExactDigits) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(digit);
            ++significant;
            scale += point ? 1 : 0;
        } else if (!point) {
            return std::nullopt;
        }
    }
    if (scale > kExactPowerOfTen)
        return 0.0;
    double divisor = 1.0;
    for (int i = 0; i < scale; ++i)
        divisor *= 10.0;
    return static_cast<double>(mantissa) / divisor;
}

}  // namespace

std::string GammaRangeText()
{
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.1f to %.1f", static_cast<double>(kMinGamma),
                        static_cast<double>(kMaxGamma));
    return text;
}

std::optional<float> ParseGamma(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (!IsPlainDecimal(text))
        return std::nullopt;
    const std::optional<double> value = PlainDecimalValue(text);
    if (!value)
        return std::nullopt;
    // Compared as the converter holds it, so a text the range admits is a gamma Validate admits.
    const float held = static_cast<float>(*value);
    if (!(held >= kMinGamma && held <= kMaxGamma))
        return std::nullopt;
    return held;
}

std::optional<std::string> Validate(const ConvertOptions& options)
{
    if (!Listed(options.depth, Depth::kGray16))
        return "unknown depth " + std::to_string(static_cast<int>(options.depth));
    if (!Listed(options.halftone, Halftone::kAuto))
        return "unknown halftoning method " + std::to_string(static_cast<int>(options.halftone));
    if (!Listed(options.compression, Compression::kLz77))
        return "unknown compression " + std::to_string(static_cast<int>(options.compression));
    // Written so that NaN fails too.
    if (!(options.gamma >= kMinGamma && options.gamma <= kMaxGamma))
        return "gamma " + std::to_string(options.gamma) + " outside " + GammaRangeText();
    if (TitleChars(options.title) > kMaxTitleChars)
        return "title longer than " + std::to_string(kMaxTitleChars) + " characters";
    if (IsBlankTitle(options.title))
        return kEnterTitleText;
    if (TitleChars(options.databaseName) > kMaxDatabaseNameChars)
        return "database name longer than " + std::to_string(kMaxDatabaseNameChars) + " characters";
    const FitBox& fit = options.fit;
    const bool sideInRange = fit.width >= 1 && fit.width <= kMaxFitSide && fit.height >= 1 && fit.height <= kMaxFitSide;
    if (!fit.IsOriginal() && !sideInRange)
        return "fit box " + std::to_string(fit.width) + " x " + std::to_string(fit.height) + " outside 1 to " +
               std::to_string(kMaxFitSide);
    return std::nullopt;
}

std::optional<Depth> DepthFromInt(int value)
{
    return FromListIndex(value, Depth::kGray16);
}

std::optional<Halftone> HalftoneFromInt(int value)
{
    return FromListIndex(value, Halftone::kAuto);
}

std::optional<Compression> CompressionFromInt(int value)
{
    return FromListIndex(value, Compression::kLz77);
}

std::optional<SizeChoice> SizeChoiceFromInt(int value)
{
    return FromListIndex(value, SizeChoice::kFit320);
}

FitBox BoxOf(SizeChoice choice)
{
    switch (choice) {
    case SizeChoice::kFit160:
        return {160, 160};
    case SizeChoice::kFit320:
        return {320, 320};
    default:
        return {};
    }
}

int TitleChars(const std::string& title)
{
    return static_cast<int>(Utf8CharacterCount(title));
}

bool IsBlankTitle(const std::string& title)
{
    std::string_view rest = title;
    for (;;) {
        constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
        if (!rest.empty() && std::string_view(" \t\n\v\f\r").find(rest.front()) != std::string_view::npos)
            rest.remove_prefix(1);
        else if (rest.substr(0, kNoBreakSpace.size()) == kNoBreakSpace)
            rest.remove_prefix(kNoBreakSpace.size());
        else
            return rest.empty();
    }
}

int LevelsOf(Depth depth)
{
    switch (depth) {
    case Depth::kBlackWhite:
        return 2;
    case Depth::kGray4:
        return 4;
    default:
        return 16;
    }
}
