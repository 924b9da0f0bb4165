#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CImageImpl;

// The fuzzer's bytes as a file the readers can open by name. The file lives in memory
// (memfd), so a run does not wear on the disk and leaves nothing behind.
class FuzzInputFile {
public:
    FuzzInputFile();
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;
    ~FuzzInputFile();
    // Replaces the contents; answers the name to open.
    [[nodiscard]] const std::string& Write(const std::uint8_t* data, std::size_t size);

private:
    int descriptor = -1;
    std::string name;
};

// Checks what every reader must leave behind, whatever the file held: a picture with
// pixels has a store that holds every row its size asks for. Touches the first and the
// last pixel row so that the address sanitizer sees a store that is too short. A broken
// promise aborts, which the fuzzer reports as a crash.
void CheckPicture(const CImageImpl& image);
