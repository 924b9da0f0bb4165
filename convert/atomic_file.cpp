#include "convert/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/output_name.h"

namespace {

// How many fresh names are tried before giving up when they are all taken.
constexpr int kTemporaryNameAttempts = 16;

// Closes a file descriptor it owns on every return path.
class CFileDescriptor {
public:
    explicit CFileDescriptor(int descriptor) : fd(descriptor) {}
    ~CFileDescriptor() { Close(); }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    [[nodiscard]] int Get() const { return fd; }
    // 1 when the descriptor was closed without error (or there was none).
    int Close()
    {
        if (fd < 0)
            return 1;
        const int result = ::close(fd);
        fd = -1;
        return result == 0 ? 1 : 0;
    }

private:
    int fd = -1;
};

std::string FolderOf(const std::string& path)
{
    const std::size_t nameStart = FileNameStart(path);
    return nameStart == 0 ? std::string{"."} : path.substr(0, nameStart);
}

// A short hidden name: the target's own name could already be near the length limit.
std::string TemporaryName(const std::string& folder, std::uint64_t token)
{
    char name[48];
    std::snprintf(name, sizeof name, ".quillmark-%016llx.tmp",
                  static_cast<unsigned long long>(token));
    return folder == "." ? std::string{name} : folder + name;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Makes the rename itself durable. A folder that cannot be opened or synced does not
// undo a rename that already happened, so the outcome is not reported.
void SyncFolder(const std::string& folder)
{
    const CFileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0)
        ::fsync(fd.Get());
}

}  // namespace

int WriteFileAtomically(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    if (path.empty() || (data == nullptr && size > 0))
        return 0;
    const std::string folder = FolderOf(path);
    // The generator is a local, so parallel writers share nothing; O_EXCL settles a clash.
    std::random_device entropy;
    std::mt19937_64 tokens((std::uint64_t{entropy()} << 32) ^ entropy() ^
                           static_cast<std::uint64_t>(::getpid()));
    std::string temporary;
    int descriptor = -1;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && descriptor < 0; ++attempt) {
        temporary = TemporaryName(folder, tokens());
        // Mode 0666 lets the umask decide, as for any new file.
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST)
            return 0;
    }
    if (descriptor < 0)
        return 0;
    CFileDescriptor file(descriptor);
    const bool written = WriteAll(file.Get(), data, size) && ::fsync(file.Get()) == 0;
    if (file.Close() == 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return 0;
    }
    SyncFolder(folder);
    return 1;
}
