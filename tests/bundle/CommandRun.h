#pragma once

// Runs a subcommand in the test's own process, as the command line would, and keeps
// what it printed.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

inline CommandRun runCommand(int (*command)(int, char**), const std::string& name,
                             std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), name);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = command(static_cast<int>(argv.size()), argv.data());
    std::string out = testing::internal::GetCapturedStdout();
    return {status, std::move(out), testing::internal::GetCapturedStderr()};
}

inline std::string example(const std::string& path) {
    return std::string(TOVANA_SOURCE_DIR) + "/examples/" + path;
}
