/*
 * Test helpers whose resources are undone by their destructors: a temporary folder removed with
 * its contents, an environment variable put back to its earlier value or absence, and a tmpfs
 * detached at scope end. A test can fill the tmpfs to meet a full disk, and can run a shell
 * command to collect its output and status.
 */
#include "support/test_env.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <random>
#include <utility>
#include <sys/mount.h>
#include <unistd.h>

TempDir::TempDir()
{
    // Process id, per-process counter and a random number keep folder names apart within one
    // process and across processes.
    static std::atomic<int> counter{0};
    std::random_device seed;
    root = std::filesystem::temp_directory_path()
           / ("quillmark-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-"
              + std::to_string(seed()));
    std::filesystem::create_directories(root);
}

TempDir::~TempDir()
{
    // The error_code overload keeps the destructor from throwing; failures are ignored.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string TempDir::Path(const std::string& name) const
{
    return (root / name).string();
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name(name)
{
    // The old value is copied before setenv, which may invalidate getenv's pointer.
    const char* old = std::getenv(name);
    hadValue = old != nullptr;
    if (hadValue)
        oldValue = old;
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (hadValue)
        ::setenv(name, oldValue.c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedTmpfs::ScopedTmpfs(std::filesystem::path mountPoint, const char* size) : mountPoint(std::move(mountPoint))
{
    if (::geteuid() != 0)
        why = "mounting a small tmpfs needs root";
    else if (::mount("quillmark-test", this->mountPoint.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0)
        why = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
}

ScopedTmpfs::~ScopedTmpfs()
{
    if (Mounted())
        ::umount2(mountPoint.c_str(), MNT_DETACH);
}

bool ScopedTmpfs::Fill(std::uintmax_t leaveBytes) const
{
    const std::filesystem::path filler = mountPoint / "filler";
    std::FILE* file = std::fopen(filler.c_str(), "wb");
    if (file == nullptr)
        return false;
    const std::string block(4096, 'f');
    // Flushing each block makes a full disk fail inside the loop, which stops at the first short
    // write or failed flush.
    while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {
    }
    std::fclose(file);
    const std::uintmax_t filled = std::filesystem::file_size(filler);
    // For example, 65536 bytes written with leaveBytes 4096 leaves 61440, freeing 4096; a larger
    // leaveBytes empties the file.
    std::filesystem::resize_file(filler, filled > leaveBytes ? filled - leaveBytes : 0);
    return true;
}

ShellRun RunShell(const std::string& command)
{
    ShellRun run;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[256];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, got);
    run.status = pclose(pipe);
    return run;
}
