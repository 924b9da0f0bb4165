#pragma once

// The texts the converter has always shown, and the command line's own for what the
// dialog never had to say.
constexpr const char* kOpenFailedText = "Fail to open the input file";
constexpr const char* kTooLargeText = "File size too large.";
constexpr const char* kWriteFailedText = "Fail to write the output file";
constexpr const char* kNotDatabaseText = "Not an image database";
constexpr const char* kDamagedRecordText = "Damaged image record";
constexpr const char* kQueueFailedText = "Fail to queue the file for HotSync";
