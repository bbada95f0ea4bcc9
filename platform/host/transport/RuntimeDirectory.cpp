#include "platform/host/transport/RuntimeDirectory.h"

#include "platform/foundation/ApplicationIdentity.h"

#include <pwd.h>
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

std::string RuntimeDirectory::overrideVariable() {
    return applicationVariable("RUNTIME_DIR");
}

Expected<std::string> RuntimeDirectory::resolve(const std::string& userRuntimeRoot) {
    const std::string name = applicationIdentity().name;
    if (auto chosen = environment(overrideVariable()); !chosen.empty()) return prepare(chosen);
    if (auto xdg = environment("XDG_RUNTIME_DIR"); !xdg.empty()) {
        while (xdg.size() > 1 && xdg.back() == '/') xdg.pop_back();
        return prepare(xdg + "/" + name);
    }
    // Without a session's variable (runuser, ssh without logind), the folder the login
    // manager keeps for the user, when it is there and theirs: a host started inside a
    // session and a tool started outside it then meet.
    const std::string userRuntime = userRuntimeRoot + "/" + std::to_string(::geteuid());
    struct stat info {};
    if (::lstat(userRuntime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) == 0)
        return prepare(userRuntime + "/" + name);
    // Else a folder under the user's cache folder, which no other user can make first
    // (a name in /tmp could be taken by anyone).
    std::string cache = environment("XDG_CACHE_HOME");
    if (cache.empty() || cache.front() != '/') {
        std::string home = environment("HOME");
        if (home.empty() || home.front() != '/') {
            if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir) home = entry->pw_dir;
        }
        if (home.empty() || home.front() != '/')
            return Error{"no runtime folder: XDG_RUNTIME_DIR is not set, there is no " + userRuntime +
                         ", and the user has no home folder; set " + overrideVariable()};
        cache = home + "/.cache";
    }
    while (cache.size() > 1 && cache.back() == '/') cache.pop_back();
    // The folders above are made as the user's own; the last one is checked by prepare().
    for (const std::string& folder : {cache, cache + "/" + name})
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return Error{"cannot create the runtime folder's parent " + folder + ": " + std::strerror(errno)};
    return prepare(cache + "/" + name + "/runtime");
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
