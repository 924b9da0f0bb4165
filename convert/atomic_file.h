#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Writes `size` bytes as the whole content of the file `path`. The bytes go to a fresh
// temporary file beside the target, which is flushed to the disk and then renamed over
// the target. 1 written; 0 failed, in which case any earlier file of that name is
// untouched and no temporary file is left behind. Same as WriteFileReplacing with the
// default options.
[[nodiscard]] int WriteFileAtomically(const std::string& path, const std::uint8_t* data,
                                      std::size_t size);

// What a symlink standing at the target means.
enum class SymlinkAtTarget {
    kFollow,   // the file it leads to is replaced; a link to a folder is refused
    kReplace,  // the link itself is replaced by the new file, nothing outside is touched
};

struct AtomicWriteOptions {
    SymlinkAtTarget symlinks = SymlinkAtTarget::kFollow;
    // False forces a named temporary file even where the file system offers unnamed ones.
    bool unnamedTemporary = true;
    // Called after each piece of at most kAtomicWriteChunkBytes has gone to the temporary
    // file, so a test can look at the folder in mid-write.
    std::function<void()> afterChunk;
    // Asked, with the device and inode of the file the bytes would land in (the regular
    // file to be replaced once every link is followed, or the open stream written to), right
    // before anything is written; true refuses it. A link planted at the target while a
    // program runs is followed here, so a caller can keep the write off its own inputs.
    std::function<bool(std::uint64_t device, std::uint64_t inode)> refuseFile;
};
constexpr std::size_t kAtomicWriteChunkBytes = std::size_t{1} << 20;

// The outcome of a write: error 0 when written, else the errno of the step that failed.
struct AtomicWriteResult {
    int error = 0;
    bool refused = false;  // refuseFile refused the file (error is then EEXIST)
    [[nodiscard]] bool Written() const { return error == 0; }
    // The system's text for the error ("No space left on device"); empty when written.
    [[nodiscard]] std::string Reason() const;
};

// Writes `size` bytes as the whole content of `path`.
// - A regular file (or none) is replaced atomically: the bytes go to an unnamed temporary
//   file where the file system allows it, else to a hidden named one that is removed on
//   failure and on SIGINT/SIGTERM; either is flushed, then renamed over the target. The
//   replaced file's permission bits are kept, and its owner and group where the process
//   may set them. Any other name the old file had (a hard link) keeps the old content.
// - A FIFO or a character device at the target is written to as a stream, with no rename.
// - A name of one of the process's own standard streams (StandardStreamAt) is written to
//   that open stream, wherever it leads: a regular file behind it is neither replaced
//   nor cut short, and what the stream already holds stays. Only with kFollow.
// - A folder, a block device or a socket at the target is refused.
// On failure an earlier file is untouched and no temporary file is left behind.
[[nodiscard]] AtomicWriteResult WriteFileReplacing(const std::string& path, const std::uint8_t* data,
                                                   std::size_t size, const AtomicWriteOptions& options = {});

// The process's own standard output or error (STDOUT_FILENO, STDERR_FILENO) that `path`
// names: "/dev/stdout", "/proc/self/fd/1" or any other name of the very file that stream
// is open on, when the stream is open for writing. -1 for any other path. Looks at the
// file's identity only, so a FIFO or a device behind the name is never opened.
[[nodiscard]] int StandardStreamAt(const std::string& path);

// Writes all `size` bytes to an open descriptor (standard output, a pipe), retrying short
// writes. The descriptor stays open and is not flushed to the disk.
[[nodiscard]] AtomicWriteResult WriteToDescriptor(int fd, const std::uint8_t* data, std::size_t size);
