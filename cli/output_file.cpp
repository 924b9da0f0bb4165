#include "cli/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "cli/messages.h"
#include "cli/options.h"
#include "convert/file_identity.h"
#include "convert/text_encoding.h"

namespace {

// The inputs the run's RefuseOutputOverInput was told of, existing ones by device and inode:
// every later write keeps off them, however its name leads there by then.
std::vector<FileIdentity> runInputs;

bool IsRunInput(std::uint64_t device, std::uint64_t inode)
{
    for (const FileIdentity& input : runInputs) {
        if (input.exists && input.device == device && input.inode == inode)
            return true;
    }
    return false;
}

// The input that standard output is open on, or null. Only a regular file counts: a pipe,
// a terminal or /dev/null is no input's content, and a device input is refused unread.
const std::string* InputOnStandardOutput(const std::vector<std::string>& inputs,
                                         const std::vector<FileIdentity>& identities)
{
    struct stat stream {};
    if (::fstat(STDOUT_FILENO, &stream) != 0 || !S_ISREG(stream.st_mode))
        return nullptr;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const FileIdentity& identity = identities[i];
        if (identity.exists && identity.device == static_cast<std::uint64_t>(stream.st_dev)
            && identity.inode == static_cast<std::uint64_t>(stream.st_ino))
            return &inputs[i];
    }
    return nullptr;
}

}  // namespace

int IsStandardOutput(const std::string& path)
{
    return path == kStandardOutputName || StandardStreamAt(path) == STDOUT_FILENO ? 1 : 0;
}

AtomicWriteResult WriteOutputFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    if (IsStandardOutput(path))
        return WriteToDescriptor(STDOUT_FILENO, bytes.data(), bytes.size());
    AtomicWriteOptions options;
    options.refuseFile = IsRunInput;
    return WriteFileReplacing(path, bytes.data(), bytes.size(), options);
}

int RefuseOutputOverInput(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs)
{
    std::vector<FileIdentity> identities;
    identities.reserve(inputs.size());
    for (const std::string& input : inputs)
        identities.push_back(IdentifyFile(input));
    runInputs = identities;
    if (const std::string* input = InputOnStandardOutput(inputs, identities)) {
        ReportFailure("standard output", std::string(kOutputIsInputText) + " (" + EscapeForDisplay(*input) + ")");
        return kExitUsage;
    }
    const std::set<FileIdentity> known(identities.begin(), identities.end());
    for (const std::string& output : outputs) {
        if (!IsStandardOutput(output) && known.count(IdentifyFile(output)) != 0) {
            ReportFailure(output, kOutputIsInputText);
            return kExitUsage;
        }
    }
    return kExitSuccess;
}

std::string WriteFailureText(const AtomicWriteResult& result)
{
    if (result.refused)
        return kOutputIsInputText;
    const std::string reason = result.Reason();
    return reason.empty() ? std::string(kWriteFailedText) : std::string(kWriteFailedText) + ": " + reason;
}
