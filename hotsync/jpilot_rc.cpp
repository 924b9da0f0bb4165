/*
 * Finds the user name that J-Pilot records in a jpilot.rc file. It reads at most the first MiB of
 * the file and scans it line by line. The first `user` line with a non-blank value wins; if the
 * file is missing or unreadable, or no line qualifies, the result is kJpilotDefaultUser.
 */
#include "hotsync/jpilot_rc.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "image/file_bytes.h"
#include "image/regular_file.h"
#include "convert/text_encoding.h"

namespace {

// jpilot.rc is a short list of preferences; anything past this is not read.
constexpr std::int64_t kMaxJpilotRcBytes = std::int64_t{1} << 20;

}  // namespace

std::string ReadJpilotUser(const std::string& rcPath)
{
    const FilePtr file(OpenRegularFile(rcPath));
    std::vector<std::uint8_t> bytes;
    if (!file || ReadBoundedFile(file.get(), kMaxJpilotRcBytes, BeyondBound::kCut, bytes) != BoundedRead::kRead)
        return kJpilotDefaultUser;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t start = 0;
    // The `<=` lets the last line count even without a final newline. When `end` is the text size,
    // `start` passes it and the loop stops; empty text yields one empty line.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        // The key must be followed by a separator, so "username x" is skipped. "user\tAlice" gives
        // "Alice" from the text after the separator. A `user` line with a blank value is passed
        // over, and a later one may still win.
        if (line.size() > 4 && line.substr(0, 4) == "user" && (line[4] == ' ' || line[4] == '\t')) {
            const std::string_view name = TrimSpace(line.substr(5));
            if (!name.empty())
                return std::string{name};
        }
        start = end + 1;
    }
    return kJpilotDefaultUser;
}
