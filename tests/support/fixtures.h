#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// Bytes of a bottom-up 24-bit BMP with a 40-byte header; pixel(x, y) gives the colour of
// the pixel x from the left, y from the TOP (as a person reads the picture).
std::vector<std::uint8_t> MakeBmp24(int width, int height, const std::function<Rgb(int x, int y)>& pixel);
// The same at 8 bits with a colour table of palette.size() entries (biClrUsed set).
std::vector<std::uint8_t> MakeBmp8(int width, int height, const std::vector<Rgb>& palette,
                                   const std::function<std::uint8_t(int x, int y)>& index);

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

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
[[nodiscard]] std::vector<std::uint8_t> ReadBytes(const std::string& path);

// What a shell command wrote to its standard output and how it ended: pclose's status,
// 0 for a clean exit, -1 when the shell could not be started.
struct ShellRun {
    std::string out;
    int status = -1;
};
[[nodiscard]] ShellRun RunShell(const std::string& command);
