#pragma once

#include <string>

#include "image/file_handle.h"

// Pictures, databases and settings are read from regular files only. Opening a FIFO for
// reading waits for a writer, and a device such as /dev/zero never ends, so both would
// hold a front end forever; neither can hold a picture anyway.

// Opens `path` for reading ("rb") when it leads to a regular file. The open itself never
// waits: it is made non-blocking, and the file is checked through the open descriptor, so
// a name switched to a FIFO in between is refused all the same. Null when the file cannot
// be opened (errno says why) or is not a regular file (errno EINVAL).
[[nodiscard]] FilePtr OpenRegularFile(const std::string& path);
