/*
 * Gives the golden tests a way to run the command and capture its status and output, paths to the
 * example files, and a temporary folder for what it writes.
 */
#pragma once

// Runs `tovana render` in the test's own process, as the command line would.

#include "apps/tovana/Commands.h"
#include "platform/foundation/Data.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

struct RenderRun {
    int status = 0;
    std::string out;
    std::string err;
};

// The word render goes first, where a program's name would stand. It has to be inserted before the
// pointers are taken, because inserting moves the strings.
inline RenderRun render(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "render");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = runRenderCommand(static_cast<int>(argv.size()), argv.data());
    std::string out = testing::internal::GetCapturedStdout();
    // Fetching the captured text also ends the capture, so both streams are fetched on each run.
    return {status, std::move(out), testing::internal::GetCapturedStderr()};
}

inline std::string example(const std::string& path) {
    return std::string(TOVANA_SOURCE_DIR) + "/examples/" + path;
}

// A temporary folder, removed with the fixture.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp replaces the X's in place, so pattern holds the real name only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "tovana-golden-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary folder";
        m_path = pattern;
    }
    ~TemporaryFolder() {
        // With an error code remove_all does not throw on a file system error, which in a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would remove the same folder a second time, while the other object may still use it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(m_path / name, std::ios::binary) << text;
    }

private:
    std::filesystem::path m_path;
};
