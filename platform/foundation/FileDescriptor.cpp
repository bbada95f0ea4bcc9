#include "platform/foundation/FileDescriptor.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

namespace {

// Read-only, and never waiting: opening a FIFO for reading would otherwise block until
// a writer comes, and a terminal must not become the process's controlling one.
constexpr int readFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// As many links as the kernel follows in one name before it gives up (ELOOP).
constexpr int symlinkBudget = 40;

Error openError(std::string_view name, int error) {
    return Error{"Cannot open " + std::string(name) + ": " + std::strerror(error)};
}

// The kernel's own resolver: every step of the name, links included, must stay beneath
// the folder; procfs links that jump anywhere are refused outright.
Expected<FileDescriptor> openWithKernel(int folder, const std::string& name) {
    open_how how{};
    how.flags = readFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
        const long fd = ::syscall(SYS_openat2, folder, name.c_str(), &how, sizeof how);
        if (fd >= 0) return FileDescriptor(static_cast<int>(fd));
        // EAGAIN: a rename elsewhere raced the walk and the kernel could not prove that
        // ".." stayed beneath; walking again settles it.
        if ((errno == EAGAIN && attempt < 8) || errno == EINTR) continue;
        return openError(name, errno);
    }
}

std::deque<std::string> components(std::string_view path) {
    std::deque<std::string> result;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view element = path.substr(0, slash);
        if (!element.empty() && element != ".") result.emplace_back(element);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return result;
}

// The text of the link `name` in `folder`, or none when it is no link.
std::optional<std::string> linkText(int folder, const std::string& name) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlinkat(folder, name.c_str(), buffer, sizeof buffer);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

// Our own resolver, for kernels without openat2. No link is ever followed by the
// kernel: every component is opened with O_NOFOLLOW beneath the descriptor of the one
// before it, and a link met on the way is read and its text walked here, from the
// folder it lies in. The folders walked so far are kept open, so ".." returns to the
// folder actually passed through, and climbing above the first one fails.
Expected<FileDescriptor> openByComponents(int folder, const std::string& name) {
    std::deque<std::string> pending = components(name);
    if (pending.empty()) return openError(name, EISDIR);
    std::vector<FileDescriptor> walked;
    int linksLeft = symlinkBudget;
    while (!pending.empty()) {
        std::string element = std::move(pending.front());
        pending.pop_front();
        const int current = walked.empty() ? folder : walked.back().get();
        if (element == "..") {
            if (walked.empty()) return openError(name, EXDEV);
            walked.pop_back();
            continue;
        }
        const bool last = pending.empty();
        const int flags = last ? readFlags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = -1;
        do {
            fd = ::openat(current, element.c_str(), flags);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            if (last) return FileDescriptor(fd);
            walked.emplace_back(fd);
            continue;
        }
        // A link ends the open with ELOOP (or ENOTDIR, asked for a folder). Whatever
        // the link says by the time it is read, its text is walked beneath the folder.
        const int openErrno = errno;
        if (openErrno != ELOOP && openErrno != ENOTDIR) return openError(name, openErrno);
        const std::optional<std::string> target = linkText(current, element);
        if (!target) return openError(name, openErrno);
        if (--linksLeft < 0) return openError(name, ELOOP);
        if (target->empty()) return openError(name, ENOENT);
        if (target->front() == '/') return openError(name, EXDEV);
        // A link ending the name in "/" names a folder, as a name ending in "/" does.
        if (pending.empty() && target->back() == '/') return openError(name, ENOTDIR);
        std::deque<std::string> expanded = components(*target);
        pending.insert(pending.begin(), expanded.begin(), expanded.end());
        // A link to "." or to a folder ending the name leaves nothing to open as a file.
        if (pending.empty()) return openError(name, EISDIR);
    }
    return openError(name, EISDIR);
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
}

int FileDescriptor::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

Expected<FileDescriptor> FileDescriptor::openDirectory(const URL& folder) {
    if (!folder.isFileURL())
        return Error{"Cannot open " + folder.absoluteString() + ": it is not a file URL."};
    const std::string path = folder.path();
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return openError(path, errno);
    return FileDescriptor(fd);
}

bool FileDescriptor::kernelResolvesBeneath() {
    static const bool available = [] {
        open_how how{};
        how.flags = O_PATH | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH;
        const long fd = ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
        if (fd < 0) return false;  // ENOSYS on old kernels, EPERM under some seccomp filters
        ::close(static_cast<int>(fd));
        return true;
    }();
    return available;
}

Expected<FileDescriptor> FileDescriptor::openBeneath(std::string_view relativeName, Resolver resolver) const {
    if (m_fd < 0) return openError(relativeName, EBADF);
    if (relativeName.find('\0') != std::string_view::npos) return openError("a name holding NUL", EINVAL);
    if (relativeName.empty()) return openError("an empty name", ENOENT);
    if (relativeName.front() == '/') return openError(relativeName, EXDEV);
    if (relativeName.back() == '/') return openError(relativeName, ENOTDIR);
    const std::string name(relativeName);

    if (resolver == Resolver::automatic)
        resolver = kernelResolvesBeneath() ? Resolver::kernel : Resolver::components;
    Expected<FileDescriptor> opened =
        resolver == Resolver::kernel ? openWithKernel(m_fd, name) : openByComponents(m_fd, name);
    if (!opened) return opened;

    struct stat info {};
    if (::fstat(opened->get(), &info) != 0) return openError(name, errno);
    if (!S_ISREG(info.st_mode)) return Error{"Cannot open " + name + ": it is not a regular file."};
    return opened;
}
