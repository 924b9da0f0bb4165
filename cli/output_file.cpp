#include "cli/output_file.h"

#include <unistd.h>

#include "cli/messages.h"

int IsStandardOutput(const std::string& path)
{
    return path == kStandardOutputName || StandardStreamAt(path) == STDOUT_FILENO ? 1 : 0;
}

AtomicWriteResult WriteOutputFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    if (IsStandardOutput(path))
        return WriteToDescriptor(STDOUT_FILENO, bytes.data(), bytes.size());
    return WriteFileReplacing(path, bytes.data(), bytes.size());
}

std::string WriteFailureText(const AtomicWriteResult& result)
{
    const std::string reason = result.Reason();
    return reason.empty() ? std::string(kWriteFailedText) : std::string(kWriteFailedText) + ": " + reason;
}
