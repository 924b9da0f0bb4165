/*
 * Implements the info subcommand. It reads only the headers of one database file and prints the
 * container's fields, each record entry and the image record header as 'field: value' lines.
 * Stored names and four-character codes are made printable before they reach the terminal, and
 * dates are shown both as raw seconds and as UTC. A damaged or unsupported image record still gets
 * the container printed, and an unsupported one gets its image header too, before the failure goes
 * to standard error.
 */
#include <cstdio>
#include <optional>
#include <ctime>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "convert/conversion.h"
#include "convert/image_record.h"
#include "convert/palm_database.h"
#include "convert/text_encoding.h"

namespace {

void PrintInfoHelp()
{
    std::printf("Usage: quillmark-cli info INPUT.pdb\n"
                "Prints the fields of the database header, of each record entry and of the\n"
                "image record header, one 'field: value' per line.\n");
}

// A stored name is Windows-1252 bytes of the handheld's choosing: shown as UTF-8, with
// anything that could forge a line or reach the terminal escaped.
std::string DisplayName(const std::string& stored)
{
    return EscapeForDisplay(Windows1252ToUtf8(stored));
}

// A four-character code as text when it is printable, else in hexadecimal.
std::string FourCharCode(std::uint32_t code)
{
    std::string text;
    // The top byte comes first, so 0x41424344 prints as ABCD; one unprintable byte turns the whole
    // code into hexadecimal instead.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        // Where char is signed, a byte from 0x80 up is negative and fails the first test; where it
        // is unsigned, it fails the second, so either way it goes to hex.
        if (c < 0x20 || c > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", code);
            return hex;
        }
        text += c;
    }
    return text;
}

// Seconds since 1904 and the same moment as a UTC date.
void PrintDate(const char* field, std::uint32_t palmDate)
{
    // The offset is subtracted in 64 bits, so a stored value below it gives a negative time rather
    // than wrapping around as unsigned arithmetic would.
    const std::time_t unixTime = static_cast<std::time_t>(std::int64_t{palmDate} - kPalmEpochOffset);
    std::tm utc{};
    // The '?' stays when gmtime_r cannot convert the moment.
    char text[32] = "?";
    if (gmtime_r(&unixTime, &utc) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    std::printf("%s: %u (%s)\n", field, palmDate, text);
}

void PrintContainer(const PalmDatabase& database)
{
    std::printf("name: %s\n", DisplayName(database.name).c_str());
    std::printf("attributes: 0x%04X\n", database.attributes);
    std::printf("version: %u\n", database.version);
    PrintDate("created", database.createDate);
    PrintDate("modified", database.modifyDate);
    PrintDate("backed up", database.backupDate);
    std::printf("modification number: %u\n", database.modnum);
    std::printf("app info offset: %u\n", database.appInfoOffset);
    std::printf("sort info offset: %u\n", database.sortInfoOffset);
    std::printf("type: %s\n", FourCharCode(database.type).c_str());
    std::printf("creator: %s\n", FourCharCode(database.creator).c_str());
    std::printf("unique id seed: %u\n", database.uniqueIdSeed);
    std::printf("next record list: %u\n", database.nextRecordList);
    std::printf("records: %zu\n", database.records.size());
    for (std::size_t i = 0; i < database.records.size(); ++i) {
        const PalmRecord& record = database.records[i];
        std::printf("record %zu offset: %u\n", i, record.offset);
        std::printf("record %zu attributes: 0x%02X\n", i, record.attributes);
        std::printf("record %zu unique id: 0x%06X\n", i, record.uniqueId);
        std::printf("record %zu size: %zu\n", i, record.data.size());
    }
}

void PrintImageHeader(const ImageRecord& record)
{
    // Indexed by record.compression whenever that is not negative.
    static const char* const kCompressionNames[] = {"none", "rle", "lz77"};
    // A code no writer uses is shown as stored and named, so the header of a record we do
    // not read can still be looked at.
    const char* compression = record.compression < 0 ? "unsupported" : kCompressionNames[record.compression];
    std::printf("image name: %s\n", DisplayName(record.name).c_str());
    // The code is printed as stored in the header, beside the name chosen from record.compression.
    std::printf("image compression: %d (%s)\n", record.header.compression, compression);
    // A negative bitsPerPixel marks a depth code that was not read; the stored code is still
    // shown.
    if (record.bitsPerPixel < 0)
        std::printf("image depth code: 0x%02X (unsupported)\n", record.header.depthCode);
    else
        std::printf("image depth code: 0x%02X (%d bits per pixel)\n", record.header.depthCode, record.bitsPerPixel);
    std::printf("image width: %d\n", record.width);
    std::printf("image height: %d\n", record.height);
}

}  // namespace

int RunInfoCommand(const std::vector<std::string>& args)
{
    const std::vector<OptionRule> rules = {{"help", 'h', false}};
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, rules, parsed, error))
        return UsageError("info", error);
    // Help is the only rule, so any option given here is --help or -h.
    if (!parsed.options.empty()) {
        PrintInfoHelp();
        return kExitSuccess;
    }
    if (parsed.operands.size() != 1)
        return UsageError("info", "exactly one input database is needed");
    const std::string& input = parsed.operands[0];
    PalmDatabase database;
    ImageRecord record;
    // Only headers are printed, so no pixel is expanded.
    const std::optional<Failure> failure = ReadDatabaseFile(input, &database, record, RecordPart::kHeader);
    // The container is printed on success, on a damaged record and on an unsupported one; any
    // other failure prints only the failure line.
    const bool unsupported = failure && failure->refusal == Refusal::kUnsupportedRecord;
    if (!failure || failure->refusal == Refusal::kDamagedRecord || unsupported)
        PrintContainer(database);
    // Only an unsupported record has its image header printed before the failure; a damaged one
    // does not.
    if (unsupported)
        PrintImageHeader(record);
    if (failure) {
        // Printed fields are flushed first so they come before the error line when both streams go
        // to one place.
        std::fflush(stdout);
        ReportFailure(input, FailureText(*failure));
        return kExitFailure;
    }
    // With no failure, the image header follows the container.
    PrintImageHeader(record);
    return kExitSuccess;
}
