#pragma once

// The texts the product shows, in the dialog's message boxes and on the command line's
// standard error. The first group is what the converter has always said.
constexpr const char* kOpenFailedText = "Fail to open the input file";
constexpr const char* kTooLargeText = "File size too large.";
constexpr const char* kConvertedText = "File is converted successfully";
constexpr const char* kErrorCaption = "Error";
constexpr const char* kConvertCaption = "Convert";
// Said where the converter used to stay silent.
constexpr const char* kWriteFailedText = "Fail to write the output file";
constexpr const char* kInvalidOptionsText = "Invalid conversion options";
constexpr const char* kQueueFailedText = "Fail to queue the file for HotSync";
// The command line's own, for what the dialog never has to say.
constexpr const char* kNotDatabaseText = "Not an image database";
constexpr const char* kDamagedRecordText = "Damaged image record";
