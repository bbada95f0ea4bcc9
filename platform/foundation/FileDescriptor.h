#pragma once

#include "platform/foundation/Expected.h"
#include "platform/foundation/URL.h"

#include <string>
#include <string_view>

// An open file descriptor with one owner, closed when the owner goes.
//
// Files that come from a folder other programs can write (an app group's container)
// are opened through openBeneath(): once, by a name resolved inside the folder's
// descriptor, so nothing swapped in between a check and the open can lead elsewhere.
// What was opened is then checked on the descriptor itself, and read through it.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Hands the descriptor over; this owner no longer closes it.
    int release();

    // A folder, to open files beneath. The folder's own path is trusted and followed.
    static Expected<FileDescriptor> openDirectory(const URL& folder);

    // How openBeneath resolves a name. The kernel's resolver (openat2 with
    // RESOLVE_BENEATH) where this kernel has it, else our own, one component at a time.
    // Both give the same answers; tests name one to check each.
    enum class Resolver { automatic, kernel, components };

    // Opens the regular file at a relative name beneath this folder, for reading,
    // without blocking (so a FIFO swapped in cannot hang the reader).
    //
    // Symbolic links are followed only while they stay beneath the folder: one that is
    // absolute, or whose ".." climbs above the folder, fails, as does an absolute
    // name, a name climbing out with "..", and a name holding a NUL. What was opened
    // must be a regular file, checked on the descriptor.
    Expected<FileDescriptor> openBeneath(std::string_view relativeName,
                                         Resolver resolver = Resolver::automatic) const;

    // Whether this kernel resolves beneath a folder itself (openat2, Linux 5.6), probed
    // once with the system call.
    static bool kernelResolvesBeneath();

private:
    int m_fd = -1;
};
