/*
 * Implements the convert subcommand. It parses the options into ConvertSettings, checks how
 * inputs, --output and --install combine, and plans every picture's title, database name and
 * output before anything is converted. The plans are converted on worker threads, and the outcomes
 * come back in input order. Printing, queueing for HotSync and naming-record updates then happen
 * serially on the calling thread. With --install, the user's queue is checked and locked, and its
 * taken names are read before planning, so the plan avoids names already in use. The naming record
 * is written back once, after every outcome.
 */
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/hotsync_queue.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "convert/conversion.h"
#include "convert/conversion_job.h"
#include "convert/messages.h"
#include "cli/terminal_output.h"
#include "convert/convert_image.h"
#include "convert/database_name.h"
#include "convert/file_identity.h"
#include "convert/output_name.h"
#include "convert/palm_database.h"
#include "convert/text_encoding.h"
#include "image/image_object.h"
#include "convert/picture_format.h"
#include "hotsync/naming_record.h"
#include "hotsync/queue_outcome.h"
#include "convert/messages.h"

namespace {

// What the command line asks for; the conversion options start at the dialog's first-start
// settings, and each job fills in its own title.
struct ConvertSettings {
    // Starts as a default ConvertOptions; ApplyOption overwrites only the fields whose options
    // were given.
    ConvertOptions options;
    // RunConvertCommand replaces this with DefaultJobs() before any option is applied, so an
    // explicit --jobs still wins.
    int jobs = 1;
    bool fitGiven = false;  // without --fit, the size is chosen for each picture as the dialog chooses it
    std::string output;  // empty: beside each input
    std::string title;
    // Kept apart from title because request.title is set only when this is true; otherwise
    // planning chooses each picture's title.
    bool hasTitle = false;
    std::string installUser;  // empty: nothing is queued for HotSync
    // The operands as typed; folders among them are expanded later by ExpandInputs.
    std::vector<std::string> inputs;
};

// Built once, on first call, and shared by every parse. help is the only entry whose third field
// is false, which matches its use below as a bare switch.
const std::vector<OptionRule>& ConvertOptionRules()
{
    static const std::vector<OptionRule> options = {
        {"output", 'o', true}, {"title", 0, true},  {"depth", 0, true}, {"dither", 0, true},
        {"compression", 0, true}, {"gamma", 0, true}, {"fit", 0, true}, {"jobs", 'j', true},
        {"install", 0, true}, {"help", 'h', false},
    };
    return options;
}

void PrintConvertHelp()
{
    // A default ConvertOptions, so the help shows the same defaults that ConvertSettings starts
    // from.
    const ConvertOptions defaults;
    // The arguments must follow the format's order: two extension lists, two character counts,
    // three option names, three gammas widened to double for %.1f, then the fit side.
    std::printf(
        "Usage: quillmark-cli convert [OPTIONS] INPUT...\n"
        "Converts each picture (%s, or an\n"
        "image database %s) into a one-record image database.\n\n"
        "  -o, --output PATH        the database to write (only with one INPUT), - for\n"
        "                           standard output;\n"
        "                           default: beside the input, extension replaced by .pdb\n"
        "      --title TEXT         the image's name, at most %d characters, not blank; the\n"
        "                           database name is the title's first %d characters;\n"
        "                           default: the input's file name without its extension\n"
        "      --depth bw|gray4|gray16               default %s\n"
        "      --dither none|ordered|diffusion|auto  default %s; none suits drawings, icons\n"
        "                           and text, diffusion photos; auto chooses per picture\n"
        "      --compression none|rle|lz77           default %s\n"
        "      --gamma G            %.1f to %.1f, default %.1f\n"
        "      --fit WxH|none       scale each picture down, keeping its aspect ratio, to fit\n"
        "                           in W x H pixels (each 1 to %d; 160x160, or 320x320 for a\n"
        "                           high-density screen); none: the original size, a picture\n"
        "                           too large for it refused; default: the original size, or\n"
        "                           160x160 for a picture too large at it (said on its line)\n"
        "  -j, --jobs N             inputs converted at once, default the number of processors\n"
        "      --install USER       queue each database written for USER's next HotSync\n"
        "                           ('quillmark-cli users' lists the users)\n"
        "  -h, --help               this text\n\n"
        "Each database written is reported on standard output as 'INPUT -> OUTPUT', with\n"
        "'(stored uncompressed: smaller)' when the compression asked for would have made it\n"
        "larger, 'renamed \"NAME 2\": \"NAME\" is taken' when another input of the batch\n"
        "makes the same database name (on the handheld the second would replace the first),\n"
        "and '(queued for USER)' after --install, with ', replacing the queued \"NAME\"' when\n"
        "a database of that name queued from another file is replaced; the notes share one\n"
        "pair of parentheses, separated by '; '.\n"
        "Each failure is reported on standard error as 'PATH: reason'; a database written\n"
        "but not queued as 'OUTPUT: converted, but not queued for USER: FOLDER: reason'.\n"
        "Exit status: 0 all written, 1 some input failed, 2 usage error.\n",
        JoinExtensions(FormatSet::kPictures, ".", ", ").c_str(), JoinExtensions(FormatSet::kWritten, ".", ", ").c_str(),
        kMaxTitleChars, kMaxDatabaseNameChars, OptionName(defaults.depth), OptionName(defaults.halftone), OptionName(defaults.compression),
        static_cast<double>(kMinGamma), static_cast<double>(kMaxGamma), static_cast<double>(defaults.gamma),
        kMaxFitSide);
}

// Returns 1 when hardware_concurrency reports 0 (unknown). Any larger count is capped at kMaxJobs.
int DefaultJobs()
{
    const unsigned processors = std::thread::hardware_concurrency();
    return processors == 0 ? 1 : static_cast<int>(processors < kMaxJobs ? processors : kMaxJobs);
}

// 1 when the option's value was taken; 0 after a usage error has been printed.
int ApplyOption(const ParsedOption& option, ConvertSettings& settings)
{
    const std::string& name = option.name;
    const std::string& value = option.value;
    // Each branch sets this from its own check. A parse that fails leaves accepted false even when
    // it has already written into the setting.
    bool accepted = true;
    if (name == "output") {
        settings.output = value;
        // An empty value is refused because an empty output already means "beside each input", so
        // -o '' would silently fall back to that.
        accepted = !value.empty();
    } else if (name == "title") {
        settings.title = value;
        // Set before the check; a refused title ends the command anyway, so the flag is never used
        // with a bad value.
        settings.hasTitle = true;
        // Refuses a title that is too long or blank. The reason text below tells the two apart
        // again.
        accepted = TitleChars(value) <= kMaxTitleChars && !IsBlankTitle(value);
    } else if (name == "depth") {
        // Each Parse function writes into the given setting and returns nonzero on success.
        accepted = ParseDepth(value, settings.options.depth) != 0;
    } else if (name == "dither") {
        accepted = ParseDither(value, settings.options.halftone) != 0;
    } else if (name == "compression") {
        accepted = ParseCompression(value, settings.options.compression) != 0;
    } else if (name == "gamma") {
        const std::optional<float> gamma = ParseGamma(value);
        accepted = gamma.has_value();
        // value_or keeps the earlier gamma on a parse failure, but the failure still ends the
        // command as a usage error.
        settings.options.gamma = gamma.value_or(settings.options.gamma);
    } else if (name == "fit") {
        accepted = ParseFit(value, settings.options.fit) != 0;
        // Also set for "none", which turns off the per-picture size choice through run.chooseSize.
        settings.fitGiven = true;
    } else if (name == "jobs") {
        accepted = ParseJobs(value, settings.jobs) != 0;
    } else if (name == "install") {
        settings.installUser = value;
        // An empty user is refused because an empty installUser means nothing is queued.
        accepted = !value.empty();
    }
    if (!accepted) {
        // Only options with a fixed rule get a reason; a bad --output, --install or --jobs gives
        // only the value. For example, --depth gray8 gives "invalid value 'gray8' for --depth (one
        // of ...)".
        std::string why;
        // Blankness is tested first, because a blank title can also be short enough.
        if (name == "title" && IsBlankTitle(value))
            why = std::string(" (") + kEnterTitleText + ")";
        else if (name == "title")
            why = " (at most " + std::to_string(kMaxTitleChars) + " characters)";
        else if (name == "gamma")
            why = " (a decimal from " + GammaRangeText() + ")";
        else if (name == "fit")
            why = " (WxH with each side 1 to " + std::to_string(kMaxFitSide) + ", or none)";
        else if (name == "depth")
            why = std::string(" (one of ") + OptionName(Depth::kBlackWhite) + ", " + OptionName(Depth::kGray4) + ", " +
                  OptionName(Depth::kGray16) + ")";
        else if (name == "dither")
            why = std::string(" (one of ") + OptionName(Halftone::kNone) + ", " + OptionName(Halftone::kOrdered) +
                  ", " + OptionName(Halftone::kErrorDiffusion) + ", " + OptionName(Halftone::kAuto) + ")";
        else if (name == "compression")
            why = std::string(" (one of ") + OptionName(Compression::kNone) + ", " + OptionName(Compression::kRle) +
                  ", " + OptionName(Compression::kLz77) + ")";
        // The value is escaped because it comes straight from the command line and is echoed to
        // the terminal.
        UsageError("convert", "invalid value '" + EscapeForDisplay(value) + "' for --" + name + why);
        // The message is already printed, so the caller returns kExitUsage without printing again.
        return 0;
    }
    return 1;
}

// Names, before converting, the title characters the handheld will show as '?'. Only a
// warning: the database is still written, and the exit status does not change.
void WarnOfLostTitleCharacters(const PlannedPicture& picture)
{
    // An empty list means every title character can be stored, so nothing is printed.
    const std::vector<std::string> lacking = CharactersWindows1252Lacks(picture.title);
    if (lacking.empty())
        return;
    // Each character is quoted, and later ones are joined with ", ". For example, lacking {"α",
    // "β"} gives "α", "β".
    std::string named;
    for (const std::string& character : lacking)
        named += (named.empty() ? "\"" : ", \"") + EscapeForDisplay(character) + "\"";
    std::fprintf(stderr, "%s: warning: the title's %s cannot be stored on the handheld and become \"?\"\n",
                 EscapeForDisplay(picture.input).c_str(), named.c_str());
}

// Falls back to the path as given when it cannot be made absolute. lexically_normal drops "." and
// ".." segments without touching the file system.
std::string AbsolutePath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// Gives RunSettings a plain function for its write member, forwarding to WriteOutputFile.
AtomicWriteResult WriteToolOutput(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    return WriteOutputFile(path, bytes);
}

// Runs every picture on `workers` threads; outcomes come back in the order of the pictures.
std::vector<PictureOutcome> RunPictures(const std::vector<PlannedPicture>& pictures, const RunSettings& settings,
                                        int workers)
{
    // Sized up front, so each worker fills only the slot of the index it drew, and the results
    // stay in picture order.
    std::vector<PictureOutcome> outcomes(pictures.size());
    // RunPicture's flag argument, which stays false for the whole command.
    const std::atomic<bool> never{false};
    std::atomic<std::size_t> next{0};
    const auto work = [&]() {
        // next++ is atomic, so each index goes to exactly one worker. A worker stops at its first
        // index past the end. For example, with 3 pictures and 2 workers, the draws 0, 1 and 2 do
        // work, and 3 and 4 end the two loops.
        for (std::size_t i = next++; i < pictures.size(); i = next++)
            outcomes[i] = RunPicture(pictures[i], settings, never);
    };
    // With one worker, the pictures run on the calling thread and no thread is created.
    if (workers <= 1) {
        work();
        return outcomes;
    }
    std::vector<std::thread> threads;
    // The caller caps workers at the number of pictures, so no thread starts only to find the list
    // exhausted.
    for (int i = 0; i < workers; ++i)
        threads.emplace_back(work);
    for (std::thread& thread : threads)
        thread.join();
    return outcomes;
}

}  // namespace

int RunConvertCommand(const std::vector<std::string>& args)
{
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, ConvertOptionRules(), parsed, error))
        return UsageError("convert", error);
    ConvertSettings settings;
    // Set before the options are applied, so an explicit --jobs overrides it.
    settings.jobs = DefaultJobs();
    // A separate first pass, so -h prints the help even when another option has a bad value.
    for (const ParsedOption& option : parsed.options) {
        if (option.name == "help") {
            PrintConvertHelp();
            return kExitSuccess;
        }
    }
    // Applied in command-line order, so for a repeated option the last value given is the one
    // kept.
    for (const ParsedOption& option : parsed.options) {
        if (!ApplyOption(option, settings))
            return kExitUsage;
    }
    settings.inputs = parsed.operands;
    if (settings.inputs.empty())
        return UsageError("convert", "no input picture given");
    // Checked here and again after expansion at 517, because a single folder operand can expand
    // into several files.
    if (!settings.output.empty() && settings.inputs.size() > 1)
        return UsageError("convert", "--output needs exactly one input");
    // The check's own text becomes the usage message.
    if (std::string epochProblem; !CheckSourceDateEpoch(epochProblem))
        return UsageError("convert", epochProblem);
    // A database sent to standard output leaves no file to queue.
    if (IsStandardOutput(settings.output) && !settings.installUser.empty())
        return UsageError("convert", "--install needs a file to queue, not standard output");
    // The database's raw bytes are never sent to a terminal.
    if (IsBinaryOutputToTerminal(settings.output))
        return RefuseTerminalOutput("an image database");
    ConversionRequest request;
    request.tooLargeText = kTooLargeFitOptionText;
    // An empty result after non-empty operands means every operand was a folder without files.
    request.inputs = ExpandInputs(settings.inputs);
    if (request.inputs.empty())
        return UsageError("convert", "no input picture given (the folders named hold no files)");
    if (!settings.output.empty() && request.inputs.size() > 1)
        return UsageError("convert", "--output needs exactly one input");
    request.output = settings.output;
    if (settings.hasTitle)
        request.title = settings.title;
    // A user the aide does not know could never receive anything: refuse before converting.
    std::unique_ptr<CHotSyncQueue> queue;
    // Each check returns a status other than kExitSuccess to end the command before any conversion
    // starts.
    if (!settings.installUser.empty()) {
        queue = std::make_unique<CHotSyncQueue>();
        if (const int problem = queue->ReportSettingProblem(); problem != kExitSuccess)
            return problem;
        if (const int missing = queue->ReportMissingFolder(); missing != kExitSuccess)
            return missing;
        if (!queue->HasUser(settings.installUser))
            return UsageError("convert", std::string(kNoHotSyncUserText) + " '" + EscapeForDisplay(settings.installUser) +
                                             "' ('quillmark-cli users' lists them)");
    }
    // Another program queueing for the user waits until this run has planned its names
    // and queued its last database, so two runs never hand out one name to two pictures.
    const std::unique_ptr<CQueueLock> queueLock = queue ? queue->LockQueue(settings.installUser) : nullptr;
    // The names the user's queue and naming record hold: a picture queued before gets its
    // name back, and no other picture takes it.
    NamingRecord record;
    // Stays empty without --install, so planning then only avoids clashes inside the batch.
    TakenNames taken;
    if (queue) {
        // A record with a problem is only a warning; planning goes on with whatever the record
        // holds.
        record = ReadNamingRecord(NamingRecordPath(settings.installUser));
        if (!record.problem.empty())
            std::fprintf(stderr, "quillmark-cli: warning: %s\n", EscapeForDisplay(record.problem).c_str());
        taken = TakenNamesFor(queue->List(settings.installUser), record);
        // One digest per input, in request.inputs order. Below, digests[i] is used with
        // pictures[i], so planned pictures are taken to follow the inputs one to one.
        for (const std::string& input : request.inputs)
            request.digests.push_back(PictureDigest(input));
    }

    // Planning decides every name and output before conversion, so clashes are settled for the
    // whole batch at once.
    const std::vector<PlannedPicture> pictures = PlanPictures(request, taken);
    // A non-empty result names a path that two inputs would both write.
    const std::string shared = SharedOutput(pictures);
    if (!shared.empty())
        return UsageError("convert", "two inputs would both write " + EscapeForDisplay(shared));
    // The default output of an image database is the database itself.
    for (const PlannedPicture& picture : pictures) {
        // Refused only when no -o was given and the planned output is the input file itself.
        if (settings.output.empty() && picture.refusal && picture.refusal->refusal == Refusal::kOutputIsInput &&
            SameFile(picture.input, picture.output))
            return UsageError("convert", "the default output of " + EscapeForDisplay(picture.input) +
                                             " is the input itself; choose another with -o");
    }
    // Nothing is written into an input: not a database, nor a status line on a standard
    // output that a shell appends to one.
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    // Builds parallel lists of inputs and their outputs for the check at 572.
    for (const PlannedPicture& picture : pictures) {
        // A result of another input is no input: its run replaces it.
        if (!picture.resultOf.empty())
            continue;
        inputs.push_back(picture.input);
        outputs.push_back(picture.output);
    }
    // A non-success status has already been reported and ends the command before anything is
    // written.
    if (const int refused = RefuseOutputOverInput(inputs, outputs); refused != kExitSuccess)
        return refused;
    // Warnings are printed for every picture before any conversion starts.
    for (const PlannedPicture& picture : pictures)
        WarnOfLostTitleCharacters(picture);

    // The lesser of jobs and pictures. For example, --jobs 8 with 3 pictures starts 3 threads.
    const int workers = settings.jobs < static_cast<int>(pictures.size()) ? settings.jobs
                                                                          : static_cast<int>(pictures.size());
    RunSettings run;
    run.options = settings.options;
    // Without --fit, each picture gets its size chosen as the dialog would choose it.
    run.chooseSize = !settings.fitGiven;
    // Taken once, so every database of the run carries the same time.
    run.unixTime = DatabaseTimeNow();
    run.write = WriteToolOutput;
    std::vector<PictureOutcome> outcomes = RunPictures(pictures, run, workers);
    int status = kExitSuccess;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        PictureOutcome& outcome = outcomes[i];
        // Queued one at a time here, in the order of the inputs, so an aide's list is
        // never written from two threads; before the line is printed, which says so.
        if (outcome.written && queue) {
            // Stored in the outcome, so the lines printed below can say whether and how the
            // database was queued.
            outcome.queue = QueueOutcomeOf(settings.installUser, queue->Queue(settings.installUser, outcome.path));
            // The naming record gains an entry only for a database actually queued. The entry
            // holds the database name, the normalised input path and the input's digest.
            if (outcome.queue->queued)
                RecordQueued(record, pictures[i].databaseName.name, AbsolutePath(pictures[i].input),
                             request.digests[i]);
        }
        // A skipped picture's line goes to standard output.
        if (outcome.skipped)
            std::printf("%s\n", EscapeForDisplay(OutcomeLine(pictures[i], outcome)).c_str());
        // Standard output holds the database itself.
        if (outcome.written && !IsStandardOutput(outcome.path))
            std::printf("%s\n", EscapeForDisplay(WrittenLine(pictures[i], outcome)).c_str());
        // A failure is printed and sets the status, but the loop goes on with the remaining
        // pictures.
        if (!outcome.Succeeded()) {
            std::fprintf(stderr, "%s\n", EscapeForDisplay(OutcomeLine(pictures[i], outcome)).c_str());
            status = kExitFailure;
        }
    }
    if (queue) {
        // Written once, after all queueing. A failure here makes the exit status 1 even when every
        // picture succeeded.
        if (const AtomicWriteResult written = WriteNamingRecord(NamingRecordPath(settings.installUser), record);
            !written.Written()) {
            std::fprintf(stderr, "quillmark-cli: %s: %s: %s\n", EscapeForDisplay(NamingRecordPath(settings.installUser)).c_str(),
                         kNamingRecordFailedText, written.Reason().c_str());
            status = kExitFailure;
        }
    }
    return status;
}
