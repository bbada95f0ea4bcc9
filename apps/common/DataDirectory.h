#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// The project's data (the preview page in web/, the samples in examples/) is found
// beside the running program, never through a path compiled in: <prefix>/bin/tovana
// reads <prefix>/share/tovana. The build lays out the same tree (build/bin and
// build/share/tovana), so a program run from the build finds its data the same way.
//
// The folder `name` under the data folder, when it exists; none otherwise.
std::optional<std::filesystem::path> dataDirectory(std::string_view name);

// Where dataDirectory looks: <folder of the program>/../share/tovana.
std::filesystem::path dataRoot();
