/*
 * Serves the J-Pilot back end: one user read from jpilot.rc if the .jpilot folder exists when the
 * aide is made, and a queue that is the jpilot.install file of one path per line. Queue and
 * Withdraw take the user's queue lock and then its Turn, read the whole list, filter it, and write
 * it back whole through WriteFileReplacing; ListQueued reads without a lock. Lines are kept byte
 * for byte, so a "\r\n" ending or an empty line survives a rewrite; only LinePath strips the '\r'
 * for comparing. Listed files stay where they are and are described from their paths as they
 * stand.
 */
#include "hotsync/jpilot_install_aide.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "convert/atomic_file.h"
#include "convert/text_encoding.h"
#include "hotsync/install_aide.h"
#include "hotsync/jpilot_rc.h"
#include "hotsync/queued_file.h"
#include "image/file_bytes.h"
#include "image/regular_file.h"
#include "convert/messages.h"

namespace {

namespace fs = std::filesystem;

// The install list holds one path per line; a longer one is not ours to rewrite.
constexpr std::int64_t kMaxInstallListBytes = std::int64_t{16} << 20;

class CJpilotInstallAide final : public CInstallAide {
public:
    // A missing folder gives no users, so HasUser returns 0 for every name from then on; the
    // user's name is read only here.
    explicit CJpilotInstallAide(const std::string& jpilotFolder)
        : CInstallAide(IsFolder(jpilotFolder) ? std::vector<std::string>{ReadJpilotUser(JoinPath(jpilotFolder, "jpilot.rc"))}
                                              : std::vector<std::string>{}),
          folder(jpilotFolder)
    {
    }

    QueueResult Queue(const std::string& userName, const std::string& path) override
    {
        // Checked before CheckRequest so that an unknown user is reported against the .jpilot
        // folder rather than against the file.
        if (!HasUser(userName))
            return QueueFailure(folder, std::string(kNoHotSyncUserText) + " '" + userName + "'");
        const std::string entry = CheckRequest(userName, path);
        if (entry.empty())
            return QueueFailure(path, SourceProblem(path));
        // The list holds one path per line; a path with a line break would become two entries.
        if (entry.find_first_of("\r\n") != std::string::npos)
            return QueueFailure(entry, "a line break in the path");
        // From reading the list to writing it the queue is this call's: another program
        // queueing at the same time would otherwise write its list over this one's.
        const std::unique_ptr<CQueueLock> lock = LockQueue(userName);
        if (!lock->Held())
            return QueueFailure(folder, lock->Problem());
        // The returned std::unique_lock is held to the end of the call, alongside the queue lock.
        const std::unique_lock<std::mutex> turn = lock->Turn();
        InstallList list;
        if (std::string problem = ReadList(list); !problem.empty())
            return QueueFailure(ListPath(), problem);
        // The stored name is Windows-1252 and is compared as UTF-8; a file with no stored name
        // gives "".
        const std::optional<std::string> stored = ReadStoredDatabaseName(entry);
        const std::string databaseName = stored ? Windows1252ToUtf8(*stored) : std::string{};
        // The entry itself stays where it is; another file of the same database name is
        // taken out of the list, as the handheld would keep only the last one.
        QueueResult result;
        bool listed = false;
        std::vector<std::string> kept;
        for (const std::string& line : list.lines) {
            const std::string listedPath = LinePath(line);
            // A plain string comparison against the normalised absolute entry, so the same file
            // listed in another spelling, relative or with "..", is not recognised as this entry.
            if (listedPath == entry) {
                listed = true;
            } else if (!listedPath.empty() && SameDatabaseName(DescribeQueuedFile(listedPath), databaseName)) {
                result.replaced.push_back(DescribeQueuedFile(listedPath));
                continue;
            }
            kept.push_back(line);
        }
        // A new entry goes at the end; one already listed keeps its place.
        if (!listed)
            kept.push_back(entry);
        // Already listed and nothing replaced: the list would be written back unchanged, so the
        // write is skipped and the call still succeeds.
        if (listed && result.replaced.empty()) {
            result.queued = true;
            return result;
        }
        // On a failed write the older list stands, with the entries counted as replaced still in
        // it; the failure result does not report them.
        if (const AtomicWriteResult written = WriteList(kept); !written.Written())
            return QueueFailure(ListPath(), written.Reason());
        result.queued = true;
        return result;
    }

    QueueListing ListQueued(const std::string& userName) const override
    {
        QueueListing listing;
        // An unknown user gives an empty listing with no problem text.
        if (!HasUser(userName))
            return listing;
        InstallList list;
        if (std::string problem = ReadList(list); !problem.empty()) {
            listing.problem = ListPath() + ": " + problem;
            return listing;
        }
        for (const std::string& line : list.lines) {
            // Empty lines are skipped; an entry whose file is gone is still listed, described as
            // far as DescribeQueuedFile can.
            if (const std::string listedPath = LinePath(line); !listedPath.empty())
                listing.files.push_back(DescribeQueuedFile(listedPath));
        }
        SortQueued(listing.files);
        return listing;
    }

    WithdrawResult Withdraw(const std::string& userName, const std::vector<std::string>& databaseNames) override
    {
        WithdrawResult result;
        InstallList list;
        if (!HasUser(userName)) {
            // Every name asked for is reported as not queued, with no problem: an unknown user
            // simply has nothing queued.
            result.notQueued = databaseNames;
            return result;
        }
        const std::unique_ptr<CQueueLock> lock = LockQueue(userName);
        if (!lock->Held()) {
            result.notQueued = databaseNames;
            result.problem = lock->Problem();
            return result;
        }
        const std::unique_lock<std::mutex> turn = lock->Turn();
        if (std::string problem = ReadList(list); !problem.empty()) {
            result.notQueued = databaseNames;
            result.problem = ListPath() + ": " + problem;
            return result;
        }
        // found[i] records whether any line matched databaseNames[i]; one line may match several
        // names, and one name may match several lines, all of which are withdrawn.
        std::vector<bool> found(databaseNames.size(), false);
        std::vector<std::string> kept;
        for (const std::string& line : list.lines) {
            const std::string listedPath = LinePath(line);
            const QueuedFile file = DescribeQueuedFile(listedPath);
            bool withdrawn = false;
            for (std::size_t i = 0; i < databaseNames.size(); ++i) {
                // Empty lines are never withdrawn, whatever their empty description would match.
                if (!listedPath.empty() && NamesQueuedFile(file, databaseNames[i])) {
                    found[i] = true;
                    withdrawn = true;
                }
            }
            if (withdrawn)
                result.withdrawn.push_back(file);
            else
                kept.push_back(line);
        }
        for (std::size_t i = 0; i < databaseNames.size(); ++i) {
            if (!found[i])
                result.notQueued.push_back(databaseNames[i]);
        }
        // Nothing matched: the list is left as it is, not rewritten.
        if (result.withdrawn.empty())
            return result;
        // A failed write leaves the old list on disk, so the result is reset to nothing withdrawn
        // and every asked name not queued, to match it.
        if (const AtomicWriteResult written = WriteList(kept); !written.Written()) {
            result.problem = ListPath() + ": " + written.Reason();
            result.withdrawn.clear();
            result.notQueued = databaseNames;
        }
        return result;
    }

    std::string GetLocation() const override { return folder; }

protected:
    // The one list serves the one user, so the .jpilot folder is the lock's folder whatever the
    // name.
    std::string QueueFolder(const std::string&) const override { return folder; }

private:
    struct InstallList {
        std::vector<std::string> lines;  // as they stand, without their '\n'
    };

    static bool IsFolder(const std::string& path)
    {
        std::error_code error;
        return fs::is_directory(path, error);
    }

    std::string ListPath() const { return JoinPath(folder, "jpilot.install"); }

    // A line's path: a "\r\n" line ending loses its '\r'.
    static std::string LinePath(const std::string& line)
    {
        // Example: "/home/p/a.pdb\r" gives "/home/p/a.pdb"; only one trailing '\r' is removed.
        return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
    }

    // The list's lines into `list`; a missing list is an empty one. The problem, or "".
    std::string ReadList(InstallList& list) const
    {
        std::vector<std::uint8_t> bytes;
        const FilePtr file(OpenRegularFile(ListPath()));
        // A missing list reads as empty, so the first Queue creates it; any other reason comes
        // from errno as the failed open left it.
        if (!file)
            return errno == ENOENT ? std::string{} : SystemReason(errno);
        // Cleared so that a failed read which sets no errno is reported as EIO instead of an older
        // value.
        errno = 0;
        // kRefuse makes a list over 16 MiB (16 << 20 bytes) a failure rather than a cut-off read.
        const BoundedRead read = ReadBoundedFile(file.get(), kMaxInstallListBytes, BeyondBound::kRefuse, bytes);
        if (read == BoundedRead::kTooLong)
            return "longer than any install list";
        if (read == BoundedRead::kFailed)
            return SystemReason(errno != 0 ? errno : EIO);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::size_t start = 0;
        // Splits on '\n' only: "a\nb" and "a\nb\n" both give "a", "b" with no empty last line,
        // while "a\n\nb" keeps an empty middle line.
        while (start < text.size()) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            list.lines.emplace_back(text.substr(start, end - start));
            start = end + 1;
        }
        return {};
    }

    // The list is rewritten whole through the atomic writer, so a full disk leaves the
    // older list as it was instead of half a line at its end.
    AtomicWriteResult WriteList(const std::vector<std::string>& lines) const
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return WriteFileReplacing(ListPath(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }

    std::string folder;
};

}  // namespace

std::unique_ptr<CInstallAide> OpenJpilotInstallAide(const std::string& jpilotFolder)
{
    return std::make_unique<CJpilotInstallAide>(jpilotFolder);
}
