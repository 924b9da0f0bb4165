#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstring>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/png_output.h"
#include "cli/terminal_output.h"
#include "convert/conversion.h"
#include "convert/database_decoder.h"
#include "convert/image_record.h"
#include "convert/fit.h"
#include "convert/picture_load.h"
#include "convert/input_picture.h"
#include "convert/text_encoding.h"
#include "convert/extension.h"
#include "image/picture_source.h"
#include "image/image_limits.h"
#include "image/image_object.h"
#include "image/picture_decoder.h"
#include "image/picture_info.h"

namespace {

// File managers ask for 128, 256, 512 or 1024; the cap keeps a mistyped size from asking
// for a picture of gigabytes.
constexpr int kMinThumbnailSize = 1;
constexpr int kMaxThumbnailSize = 4096;

// The decode's own budget keeps the promise (kThumbnailMaxPixels, kThumbnailMaxStoreBytes);
// these process limits are the last line of defence behind it, as desktops run their
// thumbnailers: a decode that ran over would be stopped, with a clear failure and no output.
constexpr rlim_t kThumbnailCpuSeconds = 2;
// Address space, not memory in use: the libraries' mappings and the codecs' threads'
// stacks count too, so this is well above the 64 MB the process uses.
constexpr rlim_t kThumbnailAddressBytes = rlim_t{1} << 30;
// The address sanitizer reserves terabytes of address space for its shadow before main,
// so a build with it keeps the CPU limit alone.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif
#else
constexpr bool kLimitAddressSpace = true;
#endif

const DecodeLimits kThumbnailLimits{kMaxImagePixels, kThumbnailMaxStoreBytes, kThumbnailMaxPixels};

// The line a stop on the CPU limit prints, made before the limit is set, since the signal
// handler may only write it.
char cpuLimitLine[1024];
std::size_t cpuLimitLineBytes = 0;

void StopOnCpuLimit(int)
{
    (void)!::write(STDERR_FILENO, cpuLimitLine, cpuLimitLineBytes);
    // Outputs are written through a temporary file renamed into place, so a stop leaves
    // the old output as it was.
    ::_exit(kExitFailure);
}

// Holds the rest of the process to the thumbnailer's CPU time and address space. A limit
// already lower (set by whoever runs us) is kept.
void LimitProcess(const std::string& input)
{
    const std::string line =
        EscapeForDisplay(input) + ": " + FailureText(Failure{Refusal::kNotPicture, kTooLargeToLoadReason}) + "\n";
    cpuLimitLineBytes = std::min(line.size(), sizeof cpuLimitLine);
    std::memcpy(cpuLimitLine, line.data(), cpuLimitLineBytes);
    std::signal(SIGXCPU, StopOnCpuLimit);
    const auto lower = [](int resource, rlim_t soft, rlim_t hard) {
        rlimit current{};
        if (::getrlimit(resource, &current) != 0)
            return;
        rlimit wanted{std::min(soft, current.rlim_cur), std::min(hard, current.rlim_max)};
        wanted.rlim_cur = std::min(wanted.rlim_cur, wanted.rlim_max);
        (void)::setrlimit(resource, &wanted);
    };
    // SIGXCPU comes at the soft limit; the hard one, a second later, kills a process that
    // could not take it.
    lower(RLIMIT_CPU, kThumbnailCpuSeconds, kThumbnailCpuSeconds + 1);
    if (kLimitAddressSpace)
        lower(RLIMIT_AS, kThumbnailAddressBytes, kThumbnailAddressBytes);
}

void PrintThumbnailHelp()
{
    std::printf("Usage: quillmark-cli thumbnail -s SIZE INPUT OUTPUT.png\n"
                "Renders a picture (%s, %s)\n"
                "fitted into SIZE x SIZE pixels, aspect kept and never enlarged, as a PNG: gray for\n"
                "gray pictures and image databases, else RGB. A file whose extension names no\n"
                "readable type is read as an image database. OUTPUT is replaced only once the\n"
                "whole PNG is written; nothing is written for a file that cannot be read.\n\n"
                "  -s, --size SIZE     the largest side, %d to %d\n"
                "  -h, --help          this text\n\n"
                "Exit status: 0 written, 1 the input could not be read or the output not written,\n"
                "2 usage error.\n",
                // The thumbnailer is there for our own databases, so they come first.
                JoinExtensions(FormatSet::kWritten, ".", ", ").c_str(),
                JoinExtensions(FormatSet::kPictures, ".", ", ").c_str(), kMinThumbnailSize, kMaxThumbnailSize);
}

// 1 and the size for a whole number in range; 0 for anything else.
int ParseThumbnailSize(const std::string& text, int& size)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end || value < kMinThumbnailSize || value > kMaxThumbnailSize)
        return 0;
    size = value;
    return 1;
}

// The picture's pixels, rows top first: one byte a pixel for gray levels, else three.
std::vector<std::uint8_t> TopDownPixels(const CImageObject& picture, bool gray)
{
    const int width = picture.GetWidth();
    const int height = picture.GetHeight();
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * (gray ? 1 : 3));
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t red = 0, green = 0, blue = 0;
            (void)picture.GetRGB(x, height - 1 - row, red, green, blue);
            pixels.push_back(red);
            if (!gray) {
                pixels.push_back(green);
                pixels.push_back(blue);
            }
        }
    }
    return pixels;
}

// Why a picture that passed InputRefusal did not load; a database is asked again (a
// bounded read of at most kMaxImageDatabaseFileBytes) to tell which of its parts is wrong.
std::string UnreadText(CPictureSource& input, int type)
{
    if (type != kFileTypePdb) {
        PictureInfo info;
        if (ReadPictureInfo(input, type, info) != 0 && TooLargeToLoad(input, type, info, true))
            return FailureText(Failure{Refusal::kNotPicture, kTooLargeToLoadReason});
        return kOpenFailedText;
    }
    ImageRecord record;
    const DatabaseImageResult result = ReadDatabaseImage(input, record);
    if (result == DatabaseImageResult::kUnsupportedRecord)
        return FailureText(Failure{Refusal::kUnsupportedRecord, UnsupportedRecordReason(record.header)});
    const char* text = DatabaseImageFailureText(result);
    return text != nullptr ? text : kOpenFailedText;
}

}  // namespace

int RunThumbnailCommand(const std::vector<std::string>& args)
{
    const std::vector<OptionRule> rules = {{"size", 's', true}, {"help", 'h', false}};
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, rules, parsed, error))
        return UsageError("thumbnail", error);
    int size = 0;
    for (const ParsedOption& option : parsed.options) {
        if (option.name == "help") {
            PrintThumbnailHelp();
            return kExitSuccess;
        }
    }
    for (const ParsedOption& option : parsed.options) {
        if (!ParseThumbnailSize(option.value, size))
            return UsageError("thumbnail", "invalid value '" + EscapeForDisplay(option.value) + "' for --size (" +
                                               std::to_string(kMinThumbnailSize) + " to " +
                                               std::to_string(kMaxThumbnailSize) + ")");
    }
    if (size == 0)
        return UsageError("thumbnail", "--size SIZE is needed");
    if (parsed.operands.size() != 2)
        return UsageError("thumbnail", "an input and an output file are needed");
    const std::string& input = parsed.operands[0];
    const std::string& output = parsed.operands[1];
    if (const int refused = RefuseOutputOverInput({input}, {output}); refused != kExitSuccess)
        return refused;
    if (IsBinaryOutputToTerminal(output))
        return RefuseTerminalOutput("a PNG picture");

    // File managers know our databases by their content (the type at byte 60), so one may
    // come without its extension: a name that names no picture is taken for a database, and
    // the first bytes have the last word, as for any name.
    int type = InputTypeFromPath(input);
    if (type == kFileTypeNone)
        type = kFileTypePdb;
    // Opened once: the checks, the header and the pixels are all read through it.
    CPictureSource source(input);
    if (std::optional<Failure> refusal = InputRefusalAs(source, type)) {
        ReportFailure(input, FailureText(*refusal));
        return kExitFailure;
    }
    // The header is read within the programs' own limits, so that a picture beyond the
    // thumbnailer's is told as too large rather than as no picture.
    const SourceHeader header = ReadSourceHeader(source, type);
    if (header.read && FittedLoadAffords(header, size, size, kThumbnailLimits) == 0) {
        ReportFailure(input, FailureText(Failure{Refusal::kNotPicture, kTooLargeToLoadReason}));
        return kExitFailure;
    }
    LimitProcess(input);
    CImageObject picture;
    if (!LoadFittedPicture(source, header, size, size, picture, kThumbnailLimits)) {
        ReportFailure(input, UnreadText(source, header.type));
        return kExitFailure;
    }
    const bool gray = picture.GetColorType() == 4;
    const std::vector<std::uint8_t> pixels = TopDownPixels(picture, gray);
    std::vector<std::uint8_t> png;
    const int encoded = gray ? EncodeGrayPng(picture.GetWidth(), picture.GetHeight(), pixels, png)
                             : EncodeRgbPng(picture.GetWidth(), picture.GetHeight(), pixels, png);
    if (!encoded) {
        ReportFailure(output, kWriteFailedText);
        return kExitFailure;
    }
    const AtomicWriteResult written = WriteOutputFile(output, png);
    if (!written.Written()) {
        ReportFailure(output, WriteFailureText(written));
        return kExitFailure;
    }
    // Standard output holds the picture itself.
    if (!IsStandardOutput(output))
        std::printf("%s -> %s\n", EscapeForDisplay(input).c_str(), EscapeForDisplay(output).c_str());
    return kExitSuccess;
}
