/*
 * Locates the data folder from the running program's own path.
 */
#include "apps/common/DataDirectory.h"

#include <system_error>

std::filesystem::path dataRoot() {
    std::error_code error;
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without that path, the folder is sought relative to the working directory.
    if (error) return "share/tovana";
    // /usr/bin/tovana gives /usr/share/tovana.
    return (binary.parent_path().parent_path() / "share" / "tovana").lexically_normal();
}

std::optional<std::filesystem::path> dataDirectory(std::string_view name) {
    const std::filesystem::path folder = dataRoot() / name;
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return folder;
    return std::nullopt;
}
