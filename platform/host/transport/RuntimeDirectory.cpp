/*
 * Chooses a folder from the environment or the uid, creates it if needed, and builds the socket
 * path only after the folder passes its checks. Each failure returns an error naming the path, and
 * a refused choice does not fall through to the next candidate.
 */
#include "platform/host/transport/RuntimeDirectory.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// An unset variable and an empty one both give an empty string, so callers treat them alike.
std::string environment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::string(value) : std::string();
}

std::string octal(mode_t mode) {
    char text[8];
    // The mask drops the file type bits: 040755 becomes "0755", which fits the buffer with its
    // terminator.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

Expected<std::string> RuntimeDirectory::prepare(const std::string& path) {
    if (path.empty() || path.front() != '/')
        return Error{"the runtime folder must be an absolute path, not '" + path + "'"};
    // EEXIST says only that something has this name, so an existing entry goes through the same
    // checks as a new folder.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Error{"cannot create the runtime folder " + path + ": " + std::strerror(errno)};

    // lstat, so that a symlink planted where the folder belongs is refused rather than followed.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return Error{"cannot inspect the runtime folder " + path + ": " + std::strerror(errno)};
    if (!S_ISDIR(info.st_mode)) return Error{"the runtime folder " + path + " is not a folder"};
    if (info.st_uid != ::geteuid())
        return Error{"the runtime folder " + path + " belongs to uid " + std::to_string(info.st_uid) +
                     ", not to this user (uid " + std::to_string(::geteuid()) + ")"};
    // Tests group and other bits only: 0750 & 077 leaves 050 and is refused, while 0700 leaves 0.
    if ((info.st_mode & 077) != 0)
        return Error{"the runtime folder " + path + " has mode " + octal(info.st_mode) +
                     "; it must allow no one but its owner (0700)"};
    return path;
}

Expected<std::string> RuntimeDirectory::resolve() {
    if (auto chosen = environment(overrideVariable); !chosen.empty()) return prepare(chosen);
    if (auto xdg = environment("XDG_RUNTIME_DIR"); !xdg.empty()) {
        while (xdg.size() > 1 && xdg.back() == '/') xdg.pop_back();
        return prepare(xdg + "/tovana");
    }
    // /tmp is shared by every user: the name carries the uid, and prepare() refuses a
    // folder that someone else made there first.
    return prepare("/tmp/tovana-" + std::to_string(::geteuid()));
}

Expected<std::string> RuntimeDirectory::hostSocketPath(const std::string& folder) {
    auto prepared = folder.empty() ? resolve() : prepare(folder);
    if (!prepared) return prepared.error();
    std::string path = *prepared + "/" + std::string(hostSocketName);
    // Using >= keeps a byte for the terminating null: with a 108-byte sun_path, 107 characters fit
    // and 108 do not.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path))
        return Error{"the socket path " + path + " is too long for a local socket"};
    return path;
}
