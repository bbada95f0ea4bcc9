#include "platform/foundation/Data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

Error systemError(const std::string& what, const std::string& name) {
    return Error{what + " " + name + ": " + std::strerror(errno)};
}

Expected<Data> readAll(int fd, std::size_t byteLimit, const std::string& name) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return systemError("Cannot inspect", name);
    if (!S_ISREG(info.st_mode)) return Error{"Cannot read " + name + ": it is not a regular file."};
    // The size on record decides at once for a file that is already too large, sparse
    // or not; a file that grows while it is read is caught by counting below.
    if (static_cast<std::uintmax_t>(info.st_size) > byteLimit)
        return Error{"Cannot read " + name + ": it holds " + std::to_string(info.st_size) +
                     " bytes, more than the " + std::to_string(byteLimit) + " allowed."};

    // Read in steps, each straight into room made for the size on record (already held
    // to the limit above, plus the byte that tells a file at the limit from a longer
    // one), so a file is held once: growing the buffer as it fills would copy it and,
    // while copying, hold it about twice. Reserved room is not resident until written,
    // so a sparse or shrinking file costs only what it gives.
    constexpr std::size_t step = 64 * 1024;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
    for (;;) {
        const std::size_t have = bytes.size();
        // One byte past the limit tells a file at the limit from one beyond it.
        std::size_t want = std::min(step, byteLimit + 1 - have);
        // Within the reserved room, never ask for more than it holds, so the last read
        // (the one that finds the end) does not grow the buffer.
        if (have < bytes.capacity()) want = std::min(want, bytes.capacity() - have);
        bytes.resize(have + want);
        const ssize_t count = ::read(fd, bytes.data() + have, want);
        if (count < 0) {
            bytes.resize(have);
            if (errno == EINTR) continue;
            return systemError("Cannot read", name);
        }
        bytes.resize(have + static_cast<std::size_t>(count));
        if (count == 0) break;
        if (bytes.size() > byteLimit)
            return Error{"Cannot read " + name + ": it holds more than the " + std::to_string(byteLimit) +
                         " bytes allowed."};
    }
    // Only a file that shrank while it was read leaves room worth a copy to give back.
    if (bytes.capacity() - bytes.size() > step) bytes.shrink_to_fit();
    return Data(std::move(bytes));
}

}  // namespace

Expected<Data> Data::contentsOf(const URL& url, std::size_t byteLimit) {
    if (!url.isFileURL()) return Error{"Cannot read " + url.absoluteString() + ": it is not a file URL."};
    const std::string path = url.path();
    // Non-blocking, so that opening a FIFO cannot hang the reader; regular files ignore the flag.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file) return systemError("Cannot open", path);
    return readAll(file.get(), byteLimit, path);
}

Expected<Data> Data::contentsOf(const FileDescriptor& file, std::size_t byteLimit) {
    if (!file) return Error{"Cannot read a file that is not open."};
    return readAll(file.get(), byteLimit, "descriptor " + std::to_string(file.get()));
}
