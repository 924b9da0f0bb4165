#include "hotsync/install_aide.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "convert/atomic_file.h"
#include "convert/palm_database.h"
#include "convert/text_encoding.h"
#include "hotsync/user_folders.h"
#include "image/regular_file.h"

namespace {

namespace fs = std::filesystem;

constexpr char kJpilotDefaultUser[] = "J-Pilot";
// jpilot.rc is a short list of preferences; anything past this is not read.
constexpr std::size_t kMaxJpilotRcBytes = std::size_t{1} << 20;
// The install list holds one path per line; a longer one is not ours to rewrite.
constexpr std::size_t kMaxInstallListBytes = std::size_t{16} << 20;

enum class ReadResult { kRead, kMissing, kFailed };

// The first `limit` bytes of the file at `path` into `out`. With `refuseLonger` a file
// holding more than `limit` bytes fails instead.
ReadResult ReadSmallFile(const std::string& path, std::size_t limit, bool refuseLonger,
                         std::vector<std::uint8_t>& out)
{
    const FilePtr file(OpenRegularFile(path));
    if (!file)
        return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
    // A file that is already too long is refused before a byte of it is read.
    struct stat status {};
    if (refuseLonger && ::fstat(::fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) > limit)
        return ReadResult::kFailed;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[16384];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        const std::size_t room = limit - bytes.size();
        if (got > room) {
            if (refuseLonger)
                return ReadResult::kFailed;
            bytes.insert(bytes.end(), chunk, chunk + room);
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < sizeof chunk)
            break;
    }
    if (std::ferror(file.get()))
        return ReadResult::kFailed;
    out = std::move(bytes);
    return ReadResult::kRead;
}

bool IsSafeUserName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string GetEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : std::string{value};
}

// `folder` and `name` joined by one '/'.
std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive order; names that differ only in case keep a fixed order among themselves.
bool UserNameLess(const std::string& a, const std::string& b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(FoldAscii(a[i]));
        const auto y = static_cast<unsigned char>(FoldAscii(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The visible immediate subfolders of `root` (links to folders count), in UserNameLess order.
std::vector<std::string> ListUserFolders(const std::string& root)
{
    std::vector<std::string> names;
    if (root.empty())
        return names;
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code kindError;
        if (!name.empty() && name.front() != '.' && it->is_directory(kindError))
            names.push_back(name);
    }
    if (error)
        return {};
    std::sort(names.begin(), names.end(), UserNameLess);
    return names;
}

std::string_view TrimSpace(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The `user` line of jpilot.rc ("user NAME"), or the default name without one.
std::string ReadJpilotUser(const std::string& rcPath)
{
    std::vector<std::uint8_t> bytes;
    if (ReadSmallFile(rcPath, kMaxJpilotRcBytes, false, bytes) != ReadResult::kRead)
        return kJpilotDefaultUser;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (line.size() > 4 && line.substr(0, 4) == "user" && (line[4] == ' ' || line[4] == '\t')) {
            const std::string_view name = TrimSpace(line.substr(5));
            if (!name.empty())
                return std::string{name};
        }
        start = end + 1;
    }
    return kJpilotDefaultUser;
}

// 1 when `list` (one path per line, "\n" or "\r\n") already holds `entry`.
bool ListHoldsLine(std::string_view list, std::string_view entry)
{
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find('\n', start), list.size());
        std::string_view line = list.substr(start, end - start);
        if (line == entry || (!line.empty() && line.back() == '\r' && line.substr(0, line.size() - 1) == entry))
            return true;
        start = end + 1;
    }
    return false;
}

// Characters the folder aide never puts in a file name: the path separators, and what the
// FAT file system of a memory card refuses.
constexpr std::string_view kUnsafeFileNameCharacters = "/\\:*?\"<>|";

// A database name (Windows-1252, as stored) as a file name for the folder aide: UTF-8, each
// control character and each of kUnsafeFileNameCharacters replaced by '_', and so is a
// leading '.' or space and a trailing '.' or space (hidden, or trimmed on a card), then
// ".pdb". "" for an empty name.
std::string DatabaseFileName(const std::string& databaseName)
{
    std::string name = Windows1252ToUtf8(databaseName);
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || kUnsafeFileNameCharacters.find(c) != std::string_view::npos)
            c = '_';
    }
    // C1 controls (U+0080..U+009F) are two bytes, 0xC2 then 0x80..0x9F, in UTF-8.
    for (std::size_t at = 0; at + 1 < name.size(); ++at) {
        const auto lead = static_cast<unsigned char>(name[at]);
        const auto next = static_cast<unsigned char>(name[at + 1]);
        if (lead == 0xC2 && next >= 0x80 && next <= 0x9F)
            name.replace(at, 2, "_");
    }
    if (name.empty())
        return {};
    if (name.front() == '.' || name.front() == ' ')
        name.front() = '_';
    if (name.back() == '.' || name.back() == ' ')
        name.back() = '_';
    return name + ".pdb";
}

class CNoInstallAide final : public CInstallAide {
public:
    CNoInstallAide() : CInstallAide({}) {}
    int InstallFile(const std::string&, const std::string&) override { return 0; }
    std::string GetLocation() const override { return {}; }
};

class CFolderInstallAide final : public CInstallAide {
public:
    explicit CFolderInstallAide(const std::string& root) : CInstallAide(ListUserFolders(root)), root(root) {}

    int InstallFile(const std::string& userName, const std::string& path) override
    {
        // The user names a folder here, so it must not lead out of the HotSync folder.
        if (!IsSafeUserName(userName))
            return 0;
        const std::string source = CheckRequest(userName, path);
        if (source.empty())
            return 0;
        const std::string userFolder = JoinPath(root, userName);
        std::error_code error;
        if (!fs::is_directory(userFolder, error))
            return 0;
        // The whole file is in memory before the copy starts, so a source that changes or
        // fails to read half-way never reaches the HotSync folder.
        std::vector<std::uint8_t> bytes;
        if (ReadDatabaseBytes(source, bytes) != DatabaseFileRead::kRead)
            return 0;
        // On the handheld a database is known by its name, so the copy is named after it:
        // two names never replace each other, and a name queued again replaces the older
        // copy as the handheld would. A file that is not a database keeps its own name.
        PalmDatabase database;
        std::string fileName;
        if (ReadPalmDatabase(bytes.data(), bytes.size(), database))
            fileName = DatabaseFileName(database.name);
        if (fileName.empty())
            fileName = fs::path(source).filename().string();
        // A symbolic link planted in a user's folder is replaced by the copy itself; the file
        // it points to, perhaps outside the HotSync folder, stays as it is.
        const std::string target = JoinPath(userFolder, fileName);
        AtomicWriteOptions options;
        options.symlinks = SymlinkAtTarget::kReplace;
        return WriteFileReplacing(target, bytes.data(), bytes.size(), options).Written() ? 1 : 0;
    }

    std::string GetLocation() const override { return root; }

private:
    std::string root;
};

class CJpilotInstallAide final : public CInstallAide {
public:
    explicit CJpilotInstallAide(const std::string& jpilotFolder)
        : CInstallAide(IsFolder(jpilotFolder) ? std::vector<std::string>{ReadJpilotUser(JoinPath(jpilotFolder, "jpilot.rc"))}
                                              : std::vector<std::string>{}),
          folder(jpilotFolder)
    {
    }

    int InstallFile(const std::string& userName, const std::string& path) override
    {
        const std::string entry = CheckRequest(userName, path);
        if (entry.empty())
            return 0;
        // The list holds one path per line; a path with a line break would become two entries.
        if (entry.find_first_of("\r\n") != std::string::npos)
            return 0;
        return AddOnce(JoinPath(folder, "jpilot.install"), entry);
    }

    std::string GetLocation() const override { return folder; }

private:
    static bool IsFolder(const std::string& path)
    {
        std::error_code error;
        return fs::is_directory(path, error);
    }

    // The list is rewritten whole through the atomic writer, so a full disk leaves the
    // older list as it was instead of half a line at its end.
    static int AddOnce(const std::string& listPath, const std::string& entry)
    {
        std::vector<std::uint8_t> bytes;
        const ReadResult read = ReadSmallFile(listPath, kMaxInstallListBytes, true, bytes);
        if (read == ReadResult::kFailed)
            return 0;
        const std::string_view existing(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (ListHoldsLine(existing, entry))
            return 1;
        if (!bytes.empty() && bytes.back() != '\n')
            bytes.push_back('\n');
        bytes.insert(bytes.end(), entry.begin(), entry.end());
        bytes.push_back('\n');
        return WriteFileAtomically(listPath, bytes.data(), bytes.size());
    }

    std::string folder;
};

}  // namespace

CInstallAide::CInstallAide(std::vector<std::string> users) : users(std::move(users)) {}

int CInstallAide::GetUserCount() const
{
    return static_cast<int>(users.size());
}

std::string CInstallAide::GetUserName(int index) const
{
    if (index < 0 || index >= GetUserCount())
        return {};
    return users[static_cast<std::size_t>(index)];
}

std::string CInstallAide::CheckRequest(const std::string& userName, const std::string& path) const
{
    if (userName.empty() || std::find(users.begin(), users.end(), userName) == users.end())
        return {};
    if (path.empty() || path.find('\0') != std::string::npos)
        return {};
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error || !fs::is_regular_file(absolute, error))
        return {};
    return absolute.lexically_normal().string();
}

InstallAideChoice ParseInstallAideChoice(const std::string& text, int& valid)
{
    const std::size_t colon = text.find(':');
    std::string name{TrimSpace(std::string_view(text).substr(0, colon))};
    std::transform(name.begin(), name.end(), name.begin(), FoldAscii);
    const std::string location = colon == std::string::npos ? std::string{} : text.substr(colon + 1);
    valid = 1;
    if (name == "none" && colon == std::string::npos)
        return {InstallAideKind::kNone, {}};
    if (name == "folder")
        return {InstallAideKind::kFolder, location};
    if (name == "jpilot")
        return {InstallAideKind::kJpilot, location};
    valid = 0;
    return {};
}

std::string DefaultHotSyncRoot()
{
    return DataFolder() + "/Fernhollow/Quillmark/HotSync";
}

std::string DefaultJpilotHome()
{
    const std::string jpilotHome = GetEnvironment("JPILOT_HOME");
    return jpilotHome.empty() ? HomeFolder() : jpilotHome;
}

InstallAideChoice ChooseInstallAide(const InstallAideInputs& inputs)
{
    int valid = 0;
    const InstallAideChoice fromEnvironment = ParseInstallAideChoice(inputs.environment, valid);
    if (valid)
        return fromEnvironment;

    InstallAideChoice fromSettings = ParseInstallAideChoice(inputs.backend, valid);
    if (valid) {
        if (fromSettings.kind != InstallAideKind::kNone && fromSettings.location.empty())
            fromSettings.location = inputs.root;
        return fromSettings;
    }

    std::error_code error;
    if (fs::is_directory(JoinPath(DefaultJpilotHome(), ".jpilot"), error))
        return {InstallAideKind::kJpilot, {}};
    return {InstallAideKind::kFolder, {}};
}

namespace {

std::string FolderOf(const InstallAideChoice& choice)
{
    switch (choice.kind) {
    case InstallAideKind::kFolder:
        return choice.location.empty() ? DefaultHotSyncRoot() : choice.location;
    case InstallAideKind::kJpilot:
        return JoinPath(choice.location.empty() ? DefaultJpilotHome() : choice.location, ".jpilot");
    case InstallAideKind::kNone:
        break;
    }
    return {};
}

// A folder the person named must be there; the default ones may be missing.
InstallAideCheck CheckNamedFolder(const InstallAideChoice& choice, const std::string& where)
{
    std::error_code error;
    if (choice.kind == InstallAideKind::kNone || choice.location.empty())
        return {};
    const std::string folder = FolderOf(choice);
    if (fs::is_directory(folder, error))
        return {};
    return {InstallAideProblem::kNoSuchFolder, where, folder};
}

}  // namespace

InstallAideCheck CheckInstallAideInputs(const InstallAideInputs& inputs)
{
    int valid = 0;
    const InstallAideChoice fromEnvironment = ParseInstallAideChoice(inputs.environment, valid);
    if (valid)
        return CheckNamedFolder(fromEnvironment, kInstallAideEnvironment);
    if (!TrimSpace(inputs.environment).empty())
        return {InstallAideProblem::kUnknownValue, kInstallAideEnvironment, inputs.environment};
    InstallAideChoice fromSettings = ParseInstallAideChoice(inputs.backend, valid);
    if (valid) {
        const bool fromRoot = fromSettings.kind != InstallAideKind::kNone && fromSettings.location.empty();
        if (fromRoot)
            fromSettings.location = inputs.root;
        return CheckNamedFolder(fromSettings, fromRoot ? kInstallAideRootKey : kInstallAideBackendKey);
    }
    if (!TrimSpace(inputs.backend).empty())
        return {InstallAideProblem::kUnknownValue, kInstallAideBackendKey, inputs.backend};
    return {};
}

std::string InstallAideProblemText(const InstallAideCheck& check)
{
    switch (check.problem) {
    case InstallAideProblem::kUnknownValue:
        return check.where + ": unknown install aide '" + check.value + "' (accepted: " + kInstallAideValues + ")";
    case InstallAideProblem::kNoSuchFolder:
        return check.where + ": no such folder " + check.value;
    case InstallAideProblem::kNone:
        break;
    }
    return {};
}

std::string WhereUsersComeFrom(const InstallAideChoice& choice)
{
    switch (choice.kind) {
    case InstallAideKind::kFolder:
        return "Each folder in " + FolderOf(choice) + " is a HotSync user: create one named after the handheld's user.";
    case InstallAideKind::kJpilot:
        return "J-Pilot's user is named by " + JoinPath(FolderOf(choice), "jpilot.rc") +
               ": start J-Pilot once so that its folder exists.";
    case InstallAideKind::kNone:
        break;
    }
    return std::string("Installing is switched off: set ") + kInstallAideEnvironment + " to folder or jpilot.";
}

std::unique_ptr<CInstallAide> OpenInstallAide(const InstallAideChoice& choice)
{
    switch (choice.kind) {
    case InstallAideKind::kFolder:
        return std::make_unique<CFolderInstallAide>(choice.location.empty() ? DefaultHotSyncRoot()
                                                                            : choice.location);
    case InstallAideKind::kJpilot: {
        const std::string home = choice.location.empty() ? DefaultJpilotHome() : choice.location;
        return std::make_unique<CJpilotInstallAide>(JoinPath(home, ".jpilot"));
    }
    case InstallAideKind::kNone:
        break;
    }
    return std::make_unique<CNoInstallAide>();
}

std::unique_ptr<CInstallAide> OpenInstallAide(const InstallAideInputs& inputs)
{
    return OpenInstallAide(ChooseInstallAide(inputs));
}
