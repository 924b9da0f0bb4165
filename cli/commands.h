#pragma once

#include <string>
#include <vector>

// Each subcommand takes the arguments after its name and answers the exit status.
int RunConvertCommand(const std::vector<std::string>& args);
int RunDecodeCommand(const std::vector<std::string>& args);
int RunInfoCommand(const std::vector<std::string>& args);
int RunUsersCommand(const std::vector<std::string>& args);
int RunQueueCommand(const std::vector<std::string>& args);
int RunThumbnailCommand(const std::vector<std::string>& args);

struct CommandEntry {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
    const char* usage;    // the command's arguments, for the overview of --help
    const char* summary;  // what it does, in a few words
};

// Every subcommand, in the order --help lists them.
[[nodiscard]] const std::vector<CommandEntry>& Commands();
