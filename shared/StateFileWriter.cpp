#include "shared/StateFileWriter.h"

#include "shared/WidgetShared.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

Error systemError(const std::string& what, const std::string& path) {
    return Error{what + " " + path + ": " + std::strerror(errno)};
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return true;
}

}  // namespace

Status StateFileWriter::writeAtomically(const URL& file, std::span<const std::uint8_t> bytes) {
    if (!file.isFileURL()) return Error{"Cannot write " + file.absoluteString() + ": it is not a file URL."};
    const std::string path = file.path();
    const auto slash = path.rfind('/');
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);

    // The temporary file is hidden and in the same folder, so the rename stays on one
    // file system and a reader listing the folder does not take it for a state.
    std::string temporary = folder + "/." + path.substr(slash + 1) + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return systemError("Cannot create a temporary file in", folder);
    const auto fail = [&](const char* what) {
        Error error = systemError(what, temporary);
        ::close(fd);
        ::unlink(temporary.c_str());
        return error;
    };
    // mkstemp makes the file private to its owner; other programs of the group read it.
    if (::fchmod(fd, 0644) != 0) return fail("Cannot set the permissions of");
    if (!writeAll(fd, bytes)) return fail("Cannot write");
    if (::fsync(fd) != 0) return fail("Cannot flush");
    if (::close(fd) != 0) {
        Error error = systemError("Cannot close", temporary);
        ::unlink(temporary.c_str());
        return error;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        Error error = systemError("Cannot move the new file to", path);
        ::unlink(temporary.c_str());
        return error;
    }
    // Flushing the folder makes the rename itself survive a crash.
    if (const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return success();
}

Status StateFileWriter::writeState(const URL& container, const WidgetState& state) {
    // An error of the writer (a NaN percent, a text that is not UTF-8) reaches the
    // caller, and the old file stays as it was.
    const Expected<std::string> text = JSONSerialization::encode(state.encode());
    if (!text) return Error{"Cannot encode the widget state: " + text.error().message};
    return writeAtomically(WidgetShared::stateURL(container),
                           {reinterpret_cast<const std::uint8_t*>(text->data()), text->size()});
}

Status StateFileWriter::writeArtwork(const URL& container, std::string_view fileName, const Data& bytes) {
    if (fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find('/') != std::string_view::npos || fileName.find('\0') != std::string_view::npos)
        return Error{"The artwork name \"" + std::string(fileName) + "\" is not a plain file name."};
    return writeAtomically(container.appendingPathComponent(fileName), bytes.span());
}
