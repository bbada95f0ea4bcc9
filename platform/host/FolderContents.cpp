/*
 * Reduces the named files of one folder to a line of text each and compares the joined text with
 * that of the previous look, which is the only state kept between calls. holds() picks what a
 * file's line says: a hash for small regular files, stat fields for others, a fixed word when
 * there is nothing to stat. read() shares the same guarded opening but neither uses nor alters
 * what changed() remembers.
 */
#include "platform/host/FolderContents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>

namespace {

// Unsigned overflow in the multiplication wraps, which the hash relies on; no bytes at all give
// the starting value.
std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string version(const struct stat& file) {
    return std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino) + ":" +
           std::to_string(file.st_size) + ":" + std::to_string(file.st_mtim.tv_sec) + "." +
           std::to_string(file.st_mtim.tv_nsec) + ":" + std::to_string(file.st_ctim.tv_sec) + "." +
           std::to_string(file.st_ctim.tv_nsec) + ":" + std::to_string(file.st_mode);
}

class OpenFile {
public:
    // O_NOFOLLOW refuses a link only as the last step of the path, so the folder itself may still
    // be reached through one. O_NONBLOCK keeps the opening of a pipe without a writer from
    // hanging.
    explicit OpenFile(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {}
    ~OpenFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return m_fd; }

    // Up to limit + 1 bytes, so that a file past the limit is seen to be.
    std::string readUpTo(std::size_t limit) const {
        std::string bytes(limit + 1, '\0');
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t read = ::read(m_fd, bytes.data() + got, bytes.size() - got);
            if (read <= 0) break;
            got += static_cast<std::size_t>(read);
        }
        bytes.resize(got);
        return bytes;
    }

private:
    int m_fd;
};

}  // namespace

std::optional<std::string> FolderContents::read(const std::string& name, std::size_t limit) const {
    const OpenFile file(m_folder + "/" + name);
    struct stat status {};
    // The check is made on the open descriptor, not the path, so the file checked is the file read
    // even if another is renamed over it meanwhile.
    if (file.fd() < 0 || ::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::string bytes = file.readUpTo(limit);
    if (bytes.size() > limit) return std::nullopt;
    return bytes;
}

std::string FolderContents::holds(const std::string& name) const {
    const std::string path = m_folder + "/" + name;
    const OpenFile file(path);
    struct stat status {};
    // lstat looks at a link itself, so a link or a file without read permission still gets a
    // version and is not mistaken for a missing one.
    if (file.fd() < 0) return ::lstat(path.c_str(), &status) == 0 ? "unread " + version(status) : "absent";
    if (::fstat(file.fd(), &status) != 0) return "unread";
    if (!S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > smallFileBytes)
        return "version " + version(status);
    const std::string bytes = file.readUpTo(smallFileBytes);
    // The file may have grown past the limit since fstat.
    if (bytes.size() > smallFileBytes) return "version " + version(status);
    return "bytes " + std::to_string(bytes.size()) + ":" + std::to_string(fnv1a(bytes)) + ":" +
           std::to_string(status.st_mode);
}

bool FolderContents::changed(const std::vector<std::string>& names) {
    std::string now;
    // The order of names is part of the text, so the same names given in another order count as a
    // change.
    for (const std::string& name : names) now += name + "=" + holds(name) + "\n";
    const bool changed = !m_last || *m_last != now;
    m_last = std::move(now);
    return changed;
}
