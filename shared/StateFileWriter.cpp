#include "shared/StateFileWriter.h"

#include "shared/WidgetShared.h"

#include "platform/foundation/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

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

// A temporary's hidden name: the target's, behind a dot, with six characters that
// make it unique: ".widget_state.json.a1B2c3". A reader listing the folder does not
// take it for a state, and the rename stays on one file system.
std::string temporaryPrefix(const std::string& base) {
    return "." + base + ".";
}
constexpr std::size_t uniqueLength = 6;

bool isTemporaryOf(std::string_view name, const std::string& base) {
    const std::string prefix = temporaryPrefix(base);
    return name.size() == prefix.size() + uniqueLength && name.starts_with(prefix);
}

std::string uniqueSuffix() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string suffix(uniqueLength, 'x');
    for (char& c : suffix) c = alphabet[random() % (sizeof alphabet - 1)];
    return suffix;
}

// The file a write goes to before it replaces the target. Where the file system has
// O_TMPFILE it has no name while it is written, so a writer killed meanwhile leaves
// nothing; it is named only once flushed, just before the rename. Elsewhere it is
// named from the start. Either way the writer holds a lock on it while it exists, which
// tells a live writer's temporary from one whose writer died.
struct Temporary {
    FileDescriptor fd;
    std::string name;  // empty while unnamed

    static Temporary create(const std::string& folder, const std::string& base) {
        Temporary temporary;
        temporary.fd = FileDescriptor(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (!temporary.fd) {
            std::string name = folder + "/" + temporaryPrefix(base) + "XXXXXX";
            temporary.fd = FileDescriptor(::mkstemp(name.data()));
            if (temporary.fd) temporary.name = std::move(name);
        }
        if (temporary.fd) ::flock(temporary.fd.get(), LOCK_EX);
        return temporary;
    }

    // Gives the unnamed file a hidden name of its own in the folder.
    bool link(const std::string& folder, const std::string& base) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
        for (int attempt = 0; attempt < 16; ++attempt) {
            std::string candidate = folder + "/" + temporaryPrefix(base) + uniqueSuffix();
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                name = std::move(candidate);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    void discard() {
        if (!name.empty()) ::unlink(name.c_str());
        name.clear();
        fd = FileDescriptor();
    }
};

// Removes the temporaries of this target that no live writer holds: those of a writer
// killed between naming its temporary and the rename (or, without O_TMPFILE, at any
// time while it wrote).
void removeStaleTemporaries(const std::string& folder, const std::string& base) {
    const FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory) return;
    DIR* listing = ::fdopendir(::dup(directory.get()));
    if (listing == nullptr) return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing)) {
        if (!isTemporaryOf(entry->d_name, base)) continue;
        const FileDescriptor candidate(
            ::openat(directory.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (!candidate || ::fstat(candidate.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::flock(candidate.get(), LOCK_EX | LOCK_NB) == 0) stale.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const std::string& name : stale) ::unlinkat(directory.get(), name.c_str(), 0);
}

// Takes every right of the group and of others off the folder, when it is the user's
// own; a folder that belongs to someone else is left as it is.
void makePrivate(const std::string& folder) {
    const FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!directory || ::fstat(directory.get(), &info) != 0) return;
    if (info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
        ::fchmod(directory.get(), info.st_mode & 07700);
}

}  // namespace

Status StateFileWriter::writeAtomically(const URL& file, std::span<const std::uint8_t> bytes) {
    if (!file.isFileURL()) return Error{"Cannot write " + file.absoluteString() + ": it is not a file URL."};
    const std::string path = file.path();
    const auto slash = path.rfind('/');
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = path.substr(slash + 1);

    // A container made open by an older version, or by hand, is closed on this write.
    makePrivate(folder);
    // What a writer killed on the way left behind is cleared before this one starts.
    removeStaleTemporaries(folder, base);

    Temporary temporary = Temporary::create(folder, base);
    if (!temporary.fd) return systemError("Cannot create a temporary file in", folder);
    const auto fail = [&](const char* what) {
        Error error = systemError(what, temporary.name.empty() ? folder : temporary.name);
        temporary.discard();
        return error;
    };
    // What the container holds (what the user listens to, a cover copied from a private
    // folder) is the user's alone: the programs of the group run as the user.
    if (::fchmod(temporary.fd.get(), 0600) != 0) return fail("Cannot set the permissions of");
    if (!writeAll(temporary.fd.get(), bytes)) return fail("Cannot write");
    if (::fsync(temporary.fd.get()) != 0) return fail("Cannot flush");
    // An unnamed temporary gets its hidden name only now that it is whole; a rename
    // then puts it in place, since a link cannot replace the old file.
    if (temporary.name.empty() && !temporary.link(folder, base))
        return fail("Cannot name the temporary file in");
    if (::rename(temporary.name.c_str(), path.c_str()) != 0) return fail("Cannot move the new file to");
    temporary.name.clear();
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
