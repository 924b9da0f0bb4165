#pragma once

#include <optional>
#include <string>

class CHeifLibrary;

// Why the input at `path`, read as `type` (an ImageFileType), is refused before any reader
// runs, in the words the front ends show: "Fail to open the input file: not a regular file
// (...)" for a FIFO, a device, a socket or a folder (NotRegularInputText), and
// kHeifLibraryMissing for a HEIF, HEIC or AVIF file when libheif cannot be loaded. `heif`
// is the library asked; null asks the process's own (HeifLibrary), which is only opened
// for a HEIF type. Nothing when a reader may try the file; a reader's own failure is
// then reported by the load.
[[nodiscard]] std::optional<std::string> InputRefusalText(const std::string& path, int type,
                                                          const CHeifLibrary* heif = nullptr);
