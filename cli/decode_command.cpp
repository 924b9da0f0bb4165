/*
 * Implements the decode subcommand. It reads one image database, checks that it is of the image
 * type with a usable first record, and renders that record as an 8-bit grayscale PNG written to a
 * file or standard output. Rows are rendered inside the PNG encoder's callback, so no
 * byte-per-pixel copy of the whole picture is built. Each failure is reported as "PATH: reason"
 * with kExitFailure.
 */
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/png_output.h"
#include "convert/conversion.h"
#include "cli/terminal_output.h"
#include "convert/database_decoder.h"
#include "convert/image_record.h"
#include "convert/palm_database.h"
#include "convert/text_encoding.h"

namespace {

void PrintDecodeHelp()
{
    std::printf("Usage: quillmark-cli decode INPUT.pdb -o OUTPUT.png\n"
                "Renders the image record of an image database as an 8-bit grayscale PNG\n"
                "(stored value 0 is white), whatever its compression. The picture keeps the\n"
                "record's padded width.\n\n"
                "  -o, --output PATH   the PNG to write; - for standard output\n"
                "  -h, --help          this text\n");
}

// The grays a viewer shows for row `y` of the record: 0 is white, the highest value black.
void RenderGrayRow(const ImageRecord& record, int y, std::uint8_t* row)
{
    // The row must hold record.width bytes. DatabaseGray maps each stored value at the record's
    // bit depth to the gray shown.
    for (int x = 0; x < record.width; ++x)
        row[x] = DatabaseGray(ImageRecordValue(record, x, y), record.bitsPerPixel);
}

// A database type as its four characters, escaped where they are not printable.
std::string TypeText(std::uint32_t type)
{
    // The highest byte comes first. For example, 0x76494D47 gives "vIMG".
    const char code[4] = {static_cast<char>(type >> 24), static_cast<char>(type >> 16),
                          static_cast<char>(type >> 8), static_cast<char>(type)};
    return EscapeForDisplay(std::string_view(code, sizeof code));
}

}  // namespace

int RunDecodeCommand(const std::vector<std::string>& args)
{
    const std::vector<OptionRule> rules = {{"output", 'o', true}, {"help", 'h', false}};
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, rules, parsed, error))
        return UsageError("decode", error);
    std::string output;
    for (const ParsedOption& option : parsed.options) {
        if (option.name == "help") {
            PrintDecodeHelp();
            return kExitSuccess;
        }
        // Every option except help is output, so the last -o given wins.
        output = option.value;
    }
    if (parsed.operands.size() != 1)
        return UsageError("decode", "exactly one input database is needed");
    if (output.empty())
        return UsageError("decode", "--output PATH is needed");
    if (IsBinaryOutputToTerminal(output))
        return RefuseTerminalOutput("a PNG picture");
    const std::string& input = parsed.operands[0];
    if (const int refused = RefuseOutputOverInput({input}, {output}); refused != kExitSuccess)
        return refused;

    PalmDatabase database;
    ImageRecord record;
    const std::optional<Failure> failure = ReadDatabaseFile(input, &database, record);
    // The container parsed even when the record is damaged or unsupported, so its type can be
    // checked first. A database of another type is then reported as such, not as a bad record.
    const bool containerRead = !failure || failure->refusal == Refusal::kDamagedRecord
                               || failure->refusal == Refusal::kUnsupportedRecord;
    if (containerRead && database.type != kImageDatabaseType) {
        ReportFailure(input, std::string(kNotDatabaseText) + " (type '" + TypeText(database.type) + "', not 'vIMG')");
        return kExitFailure;
    }
    if (failure) {
        ReportFailure(input, FailureText(*failure));
        return kExitFailure;
    }
    // A record with a zero side gives no picture, so it is reported as damaged.
    if (record.width == 0 || record.height == 0) {
        ReportFailure(input, kDamagedRecordText);
        return kExitFailure;
    }
    std::vector<std::uint8_t> png;
    // Rendered a row at a time as the PNG takes it: a record of the largest sides is held
    // at its own depth, never again at a byte a pixel.
    const PngRowSource rows = [&record](int y, std::uint8_t* row) { RenderGrayRow(record, y, row); };
    // An encoding failure is reported against the output path, since no PNG could be made for it.
    if (!EncodeGrayPngRows(record.width, record.height, rows, png)) {
        ReportFailure(output, kWriteFailedText);
        return kExitFailure;
    }
    // Nothing is written until the whole PNG is built in memory, so a failed encode leaves the
    // output untouched.
    if (const AtomicWriteResult written = WriteOutputFile(output, png); !written.Written()) {
        ReportFailure(output, WriteFailureText(written));
        return kExitFailure;
    }
    // Standard output holds the picture itself.
    if (!IsStandardOutput(output))
        std::printf("%s -> %s\n", EscapeForDisplay(input).c_str(), EscapeForDisplay(output).c_str());
    return kExitSuccess;
}
