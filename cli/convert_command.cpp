#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/hotsync_queue.h"
#include "convert/input_picture.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "convert/convert_image.h"
#include "convert/file_identity.h"
#include "convert/output_name.h"
#include "convert/palm_database.h"
#include "image/image_object.h"

namespace {

// What the command line asks for; the conversion options start at the dialog's first-start
// settings, and each job fills in its own title.
struct ConvertSettings {
    ConvertOptions options;
    int jobs = 1;
    std::string output;  // empty: beside each input
    std::string title;
    bool hasTitle = false;
    std::string installUser;  // empty: nothing is queued for HotSync
    std::vector<std::string> inputs;
};

struct ConvertJob {
    std::string input;
    std::string output;
    std::string title;
};

struct JobResult {
    bool written = false;
    std::string path;    // what the failure is about: the input, or the output not written
    std::string reason;
};

const std::vector<OptionRule>& ConvertOptionRules()
{
    static const std::vector<OptionRule> options = {
        {"output", 'o', true}, {"title", 0, true},  {"depth", 0, true}, {"dither", 0, true},
        {"compression", 0, true}, {"gamma", 0, true}, {"jobs", 'j', true}, {"install", 0, true},
        {"help", 'h', false},
    };
    return options;
}

void PrintConvertHelp()
{
    const ConvertOptions defaults;
    std::printf(
        "Usage: quillmark-cli convert [OPTIONS] INPUT...\n"
        "Converts each picture (.bmp, .jpg, .jpeg, .gif, .png, .webp, .heic, .heif, .avif, or an\n"
        "image database .pdb) into a one-record image database.\n\n"
        "  -o, --output PATH        the database to write (only with one INPUT);\n"
        "                           default: beside the input, extension replaced by .pdb\n"
        "      --title TEXT         database and image name, at most %d characters;\n"
        "                           default: the input's file name without its extension\n"
        "      --depth bw|gray4|gray16               default %s\n"
        "      --dither none|ordered|diffusion       default %s\n"
        "      --compression none|rle|lz77           default %s\n"
        "      --gamma G            %.1f to %.1f, default %.1f\n"
        "  -j, --jobs N             inputs converted at once, default the number of processors\n"
        "      --install USER       queue each database written for USER's next HotSync\n"
        "                           ('quillmark-cli users' lists the users)\n"
        "  -h, --help               this text\n\n"
        "Each failure is reported on standard error as 'PATH: reason'.\n"
        "Exit status: 0 all written, 1 some input failed, 2 usage error.\n",
        kMaxTitleChars, OptionName(defaults.depth), OptionName(defaults.halftone), OptionName(defaults.compression),
        static_cast<double>(kMinGamma), static_cast<double>(kMaxGamma), static_cast<double>(defaults.gamma));
}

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
    bool accepted = true;
    if (name == "output") {
        settings.output = value;
        accepted = !value.empty();
    } else if (name == "title") {
        settings.title = value;
        settings.hasTitle = true;
        accepted = TitleChars(value) <= kMaxTitleChars;
    } else if (name == "depth") {
        accepted = ParseDepth(value, settings.options.depth) != 0;
    } else if (name == "dither") {
        accepted = ParseDither(value, settings.options.halftone) != 0;
    } else if (name == "compression") {
        accepted = ParseCompression(value, settings.options.compression) != 0;
    } else if (name == "gamma") {
        accepted = ParseGamma(value, settings.options.gamma) != 0;
    } else if (name == "jobs") {
        accepted = ParseJobs(value, settings.jobs) != 0;
    } else if (name == "install") {
        settings.installUser = value;
        accepted = !value.empty();
    }
    if (!accepted) {
        const std::string why =
            name == "title" ? " (at most " + std::to_string(kMaxTitleChars) + " characters)" : std::string();
        UsageError("convert", "invalid value '" + value + "' for --" + name + why);
        return 0;
    }
    return 1;
}

std::vector<ConvertJob> PlanJobs(const ConvertSettings& settings)
{
    std::vector<ConvertJob> jobs;
    for (const std::string& input : settings.inputs) {
        const OutputAndTitle derived = DeriveOutputAndTitle(input);
        ConvertJob job{input, settings.output.empty() ? derived.output : settings.output,
                       settings.hasTitle ? settings.title : derived.title.substr(0, static_cast<std::size_t>(kMaxTitleChars))};
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// The first output that two inputs would both write, or "" when every output is distinct.
std::string SharedOutput(const std::vector<ConvertJob>& jobs)
{
    std::set<std::filesystem::path> seen;
    for (const ConvertJob& job : jobs) {
        std::error_code error;
        std::filesystem::path key = std::filesystem::weakly_canonical(job.output, error);
        if (error)
            key = std::filesystem::path(job.output).lexically_normal();
        if (!seen.insert(key).second)
            return job.output;
    }
    return {};
}

JobResult RunJob(const ConvertJob& job, const ConvertSettings& settings)
{
    CImageObject image;
    if (!LoadInputImage(job.input, image))
        return {false, job.input, kOpenFailedText};
    if (!PassesSizeGuard(image))
        return {false, job.input, kTooLargeText};
    ConvertOptions options = settings.options;
    options.title = job.title;
    switch (ConvertToDatabase(image, options, job.output)) {
    case WriteResult::kWritten:
        return {true, job.output, {}};
    case WriteResult::kTooLarge:
        return {false, job.input, kTooLargeText};
    case WriteResult::kInvalidOptions:
        return {false, job.input, kInvalidOptionsText};
    default:
        return {false, job.output, kWriteFailedText};
    }
}

// Runs every job on `workers` threads; results come back in the order of the jobs.
std::vector<JobResult> RunJobs(const std::vector<ConvertJob>& jobs, const ConvertSettings& settings,
                               int workers)
{
    std::vector<JobResult> results(jobs.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&]() {
        for (std::size_t i = next++; i < jobs.size(); i = next++)
            results[i] = RunJob(jobs[i], settings);
    };
    if (workers <= 1) {
        work();
        return results;
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i)
        threads.emplace_back(work);
    for (std::thread& thread : threads)
        thread.join();
    return results;
}

}  // namespace

int RunConvertCommand(const std::vector<std::string>& args)
{
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, ConvertOptionRules(), parsed, error))
        return UsageError("convert", error);
    ConvertSettings settings;
    settings.jobs = DefaultJobs();
    for (const ParsedOption& option : parsed.options) {
        if (option.name == "help") {
            PrintConvertHelp();
            return kExitSuccess;
        }
    }
    for (const ParsedOption& option : parsed.options) {
        if (!ApplyOption(option, settings))
            return kExitUsage;
    }
    settings.inputs = parsed.operands;
    if (settings.inputs.empty())
        return UsageError("convert", "no input picture given");
    if (!settings.output.empty() && settings.inputs.size() > 1)
        return UsageError("convert", "--output needs exactly one input");
    if (std::string epochProblem; !CheckSourceDateEpoch(epochProblem))
        return UsageError("convert", epochProblem);
    const std::vector<ConvertJob> jobs = PlanJobs(settings);
    const std::string shared = SharedOutput(jobs);
    if (!shared.empty())
        return UsageError("convert", "two inputs would both write " + shared);
    // The default output of an image database is the database itself.
    for (const ConvertJob& job : jobs) {
        if (settings.output.empty() && SameFile(job.input, job.output))
            return UsageError("convert", "the default output of " + job.input +
                                             " is the input itself; choose another with -o");
    }
    // A user the aide does not know could never receive anything: refuse before converting.
    std::unique_ptr<CHotSyncQueue> queue;
    if (!settings.installUser.empty()) {
        queue = std::make_unique<CHotSyncQueue>();
        if (!queue->HasUser(settings.installUser))
            return UsageError("convert", "no HotSync user '" + settings.installUser +
                                             "' ('quillmark-cli users' lists them)");
    }

    const int workers = settings.jobs < static_cast<int>(jobs.size()) ? settings.jobs
                                                                      : static_cast<int>(jobs.size());
    const std::vector<JobResult> results = RunJobs(jobs, settings, workers);
    int status = kExitSuccess;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].written) {
            std::printf("%s -> %s\n", jobs[i].input.c_str(), results[i].path.c_str());
            // Queued one at a time here, in the order of the inputs, so an aide's list is
            // never written from two threads.
            if (queue && !queue->Queue(settings.installUser, results[i].path)) {
                ReportFailure(results[i].path, kQueueFailedText);
                status = kExitFailure;
            }
        } else {
            ReportFailure(results[i].path, results[i].reason);
            status = kExitFailure;
        }
    }
    return status;
}
