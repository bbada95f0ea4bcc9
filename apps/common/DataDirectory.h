#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// The project's data (the preview page in web/, the samples in examples/) is found
// beside the running program, never through a path compiled in: <prefix>/bin/tovana
// reads <prefix>/share/tovana. The build lays out the same tree (build/bin and
// build/share/tovana), so a program run from the build finds its data the same way.
//
// Programs that people start live in <prefix>/bin; the programs that only those start
// live in <prefix>/libexec/tovana, and find the same data.
//
// The folder `name` under the data folder, when it exists; none otherwise.
std::optional<std::filesystem::path> dataDirectory(std::string_view name);

// Where dataDirectory looks: <prefix>/share/tovana.
std::filesystem::path dataRoot();

// The prefix a program at `program` is installed under: <prefix>/bin/PROGRAM and
// <prefix>/libexec/tovana/PROGRAM (or lib/tovana) both give <prefix>.
std::filesystem::path installPrefix(const std::filesystem::path& program);

// An internal program of that name: <prefix>/libexec/tovana/NAME.
std::filesystem::path internalProgram(std::string_view name);
