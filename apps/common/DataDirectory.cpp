/*
 * Finds the project's folders from the running binary: /proc/self/exe gives its path,
 * installPrefix climbs to the prefix, and the callers descend to libexec/tovana or share/tovana.
 * If the link cannot be read, they fall back to paths relative to the working directory.
 */
#include "apps/common/DataDirectory.h"

#include <system_error>

std::filesystem::path installPrefix(const std::filesystem::path& program) {
    const std::filesystem::path folder = program.parent_path();
    // <prefix>/libexec/tovana/PROGRAM (or <prefix>/lib/tovana/PROGRAM): an internal program.
    const std::filesystem::path above = folder.parent_path();
    // /usr/libexec/tovana/x and /usr/bin/tovana both give /usr.
    if (folder.filename() == "tovana" && (above.filename() == "libexec" || above.filename() == "lib"))
        return above.parent_path();
    return above;  // <prefix>/bin/PROGRAM
}

std::filesystem::path internalProgram(std::string_view name) {
    std::error_code error;
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::filesystem::path("libexec") / "tovana" / name;
    return (installPrefix(binary) / "libexec" / "tovana" / name).lexically_normal();
}

std::filesystem::path dataRoot() {
    std::error_code error;
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "share/tovana";
    return (installPrefix(binary) / "share" / "tovana").lexically_normal();
}

std::optional<std::filesystem::path> dataDirectory(std::string_view name) {
    const std::filesystem::path folder = dataRoot() / name;
    // With an error code, a folder that cannot be examined yields none instead of an exception.
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return folder;
    return std::nullopt;
}
