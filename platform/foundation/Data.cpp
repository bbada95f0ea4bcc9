#include "platform/foundation/Data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

// Closes the descriptor on every way out of a read.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

Error systemError(const std::string& what, const std::string& path) {
    return Error{what + " " + path + ": " + std::strerror(errno)};
}

}  // namespace

Expected<Data> Data::contentsOf(const URL& url) {
    if (!url.isFileURL()) return Error{"Cannot read " + url.absoluteString() + ": it is not a file URL."};
    const std::string path = url.path();
    // Non-blocking, so that opening a FIFO cannot hang the reader; regular files ignore the flag.
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return systemError("Cannot open", path);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return systemError("Cannot inspect", path);
    if (!S_ISREG(info.st_mode)) return Error{"Cannot read " + path + ": it is not a regular file."};

    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(file.fd, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return systemError("Cannot read", path);
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return Data(std::move(bytes));
}
