#pragma once

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/conversion.h"
#include "convert/convert_image.h"
#include "convert/image_record.h"
#include "convert/palm_database.h"
#include "image/image_object.h"
#include "support/fixtures/picture_writers.h"
#include "support/pipeline_oracle.h"
#include "support/test_env.h"

// Whether the tool under test was built with the address sanitizer, which reserves far more
// address space than a test's `ulimit -v` cap allows.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

extern char** environ;

struct CliResult {
    int exitCode = -1;  // -1 when the program could not be run or did not exit normally
    std::string out;
    std::string err;
};

// The argument vector that runs quillmark-cli with `args`, null-terminated; its strings
// live in `words`, which must outlast it.
inline std::vector<char*> CliArgv(const std::vector<std::string>& args, std::vector<std::string>& words)
{
    words = {QM_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs quillmark-cli with `args` in the current environment; its standard output and
// error are captured through files in a temporary folder.
inline CliResult RunCli(const std::vector<std::string>& args)
{
    const TempDir capture;
    const std::string outPath = capture.Path("stdout");
    const std::string errPath = capture.Path("stderr");
    std::vector<std::string> words;
    std::vector<char*> argv = CliArgv(args, words);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, QM_CLI_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    CliResult result;
    if (spawned != 0)
        return result;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    const std::vector<std::uint8_t> out = ReadBytes(outPath);
    const std::vector<std::uint8_t> err = ReadBytes(errPath);
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
}

// Runs quillmark-cli with `args` on a new pseudo-terminal, as from an interactive shell:
// standard output and error both go to the terminal, and `out` holds what it showed.
inline CliResult RunCliOnTerminal(const std::vector<std::string>& args)
{
    std::vector<std::string> words;
    std::vector<char*> argv = CliArgv(args, words);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    CliResult result;
    if (pid < 0)
        return result;
    if (pid == 0) {
        execv(QM_CLI_PATH, argv.data());
        _exit(127);
    }
    // The terminal reports EIO once the program has gone and nothing is left to read.
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            break;
        result.out.append(buffer, static_cast<std::size_t>(got));
    }
    close(terminal);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

// An 8-bit BMP with a gray ramp palette, so the converter's gray is the index itself.
// gray(x, y) counts y from the top.
inline std::vector<std::uint8_t> GrayBmp(int width, int height, const std::function<std::uint8_t(int x, int y)>& gray)
{
    std::vector<Rgb> ramp(256);
    for (int i = 0; i < 256; ++i)
        ramp[static_cast<std::size_t>(i)] = Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                                static_cast<std::uint8_t>(i)};
    return MakeBmp8(width, height, ramp, gray);
}

// The picture part (without the padding) of a record's values, top row first.
inline std::vector<int> RecordValues(const ImageRecord& record, int width)
{
    std::vector<int> values;
    for (int row = 0; row < record.height; ++row) {
        for (int x = 0; x < width; ++x)
            values.push_back(ImageRecordValue(record, x, row));
    }
    return values;
}

// Reads a one-record image database; false (with a test failure) when it is not one.
inline bool ReadImageDatabase(const std::string& path, PalmDatabase& database, ImageRecord& record)
{
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    if (!ReadPalmDatabase(bytes.data(), bytes.size(), database) || database.records.size() != 1) {
        ADD_FAILURE() << path << " is not a one-record database";
        return false;
    }
    const std::vector<std::uint8_t>& data = database.records[0].data;
    if (!DecodeImageRecord(data.data(), data.size(), record)) {
        ADD_FAILURE() << path << " holds no image record";
        return false;
    }
    return true;
}

// The note that ends the success line of a database written with RLE or LZ77 asked for:
// " (stored uncompressed: smaller)" when the file's record holds its pixels uncompressed,
// else "". Read from the file, so the line and the bytes are checked against each other.
inline std::string StoredNote(const std::string& output)
{
    PalmDatabase database;
    ImageRecord record;
    if (!ReadImageDatabase(output, database, record))
        return "(no database)";
    return record.compression == 0 ? " (stored uncompressed: smaller)" : "";
}
