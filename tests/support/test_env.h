#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// A fresh empty folder for one test, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] std::string Path(const std::string& name) const;
    [[nodiscard]] const std::filesystem::path& Root() const { return root; }

private:
    std::filesystem::path root;
};

// Sets (or, with a null value, removes) an environment variable for one scope and puts
// back what was there before.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name;
    bool hadValue = false;
    std::string oldValue;
};

// A small tmpfs mounted on an existing empty folder for one scope, for writes that must
// meet a full disk; it is detached when the object goes. Mounting needs root: Mounted()
// says whether it worked, and Why() why not (the reason to skip).
class ScopedTmpfs {
public:
    ScopedTmpfs(std::filesystem::path mountPoint, const char* size);
    ~ScopedTmpfs();
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
    [[nodiscard]] bool Mounted() const { return why.empty(); }
    [[nodiscard]] const std::string& Why() const { return why; }
    // Writes a file until the disk is full, then gives back `leaveBytes` of it. false when
    // the file could not be made.
    [[nodiscard]] bool Fill(std::uintmax_t leaveBytes = 0) const;

private:
    std::filesystem::path mountPoint;
    std::string why;
};

// What a shell command wrote to its standard output and how it ended: pclose's status,
// 0 for a clean exit, -1 when the shell could not be started.
struct ShellRun {
    std::string out;
    int status = -1;
};
[[nodiscard]] ShellRun RunShell(const std::string& command);
