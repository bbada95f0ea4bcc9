/*
 * Saves the shown surfaces a source reports as PNG files in one folder. The source's state is
 * asked once; each listed surface is then skipped if its last written picture still holds, or
 * drawn and put in place by a rename. The optional WrittenRevisions carries the last written
 * revision of each kind from call to call. The first failure ends the run and leaves the pictures
 * already written where they are.
 */
#include "platform/host/SurfaceSnapshots.h"

#include "platform/foundation/FileDescriptor.h"
#include "platform/host/SurfaceName.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// The mask drops the file type and keeps the permission, set-id and sticky bits: 040755 reads
// "0755".
std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The folder, opened once and checked on that descriptor, so that what was checked is
// what is written into.
Expected<FileDescriptor> openOutFolder(const std::string& folder) {
    // The error is not looked at, because a folder that could not be made fails to open on the
    // next line, which reports it.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory) return Error{"cannot open the folder " + folder + ": " + std::strerror(errno)};
    struct stat info {};
    if (::fstat(directory.get(), &info) != 0)
        return Error{"cannot inspect the folder " + folder + ": " + std::strerror(errno)};
    if (info.st_uid != ::geteuid())
        return Error{"the folder " + folder + " belongs to uid " + std::to_string(info.st_uid) +
                     ", not to this user (uid " + std::to_string(::geteuid()) +
                     "): pictures are written only into a folder of the user's own"};
    // Anyone who may write there could put a link in place of a picture between two writes.
    if ((info.st_mode & 022) != 0 && (info.st_mode & S_ISVTX) == 0)
        return Error{"the folder " + folder + " has mode " + octal(info.st_mode) +
                     ": others may write there, and it has no sticky bit; make it 0755 or name another"};
    return directory;
}

// Writes the bytes as `name` in the folder: into a new temporary there (made with
// O_EXCL and O_NOFOLLOW, so never a file someone put in the way, nor through a link),
// then renamed over the name, which replaces whatever the name was (a link included)
// rather than writing through it.
Status writeInto(const FileDescriptor& directory, const std::string& folder, const std::string& name,
                 std::span<const std::uint8_t> bytes) {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string temporary;
    FileDescriptor file;
    // Only a name already taken earns another try, at most 16 in all; any other error ends the
    // loop at once.
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return Error{"cannot write into " + folder + ": " + std::strerror(errno)};
        // The temporary lives in the target folder itself, since a rename cannot cross file
        // systems.
        temporary = "." + name + ".";
        // The array's size counts the terminating zero, hence the minus one: 62 characters, so
        // byte 200 picks index 14, "o".
        for (unsigned char byte : random) temporary += alphabet[byte % (sizeof alphabet - 1)];
        file = FileDescriptor(::openat(directory.get(), temporary.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file && errno != EEXIST) break;
    }
    if (!file) return Error{"cannot write into " + folder + ": " + std::strerror(errno)};
    // The message is built before the unlink, which could overwrite errno.
    const auto fail = [&](const std::string& what) {
        const Error error{what + ": " + std::strerror(errno)};
        ::unlinkat(directory.get(), temporary.c_str(), 0);
        return error;
    };
    // A write may take fewer bytes than offered, so the span moves on by what was taken. An
    // interrupted call repeats with the same bytes, and a count of zero is a failure rather than
    // an endless loop.
    while (!bytes.empty()) {
        const ssize_t count = ::write(file.get(), bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return fail("cannot write " + folder + "/" + temporary);
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    if (::renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0)
        return fail("cannot write " + folder + "/" + name);
    return success();
}

}  // namespace

// Creates the folder if it is missing, then closes it again; writeSurfacePNGs repeats the check on
// the descriptor it writes through.
Status checkOutFolder(const std::string& folder) {
    const Expected<FileDescriptor> directory = openOutFolder(folder);
    if (!directory) return directory.error();
    return success();
}

Expected<std::vector<std::string>> writeSurfacePNGs(SurfaceSource& source, const std::string& folder,
                                                    Date instant, const std::string& prefix,
                                                    WrittenRevisions* writtenRevisions) {
    const Expected<FileDescriptor> directory = openOutFolder(folder);
    if (!directory) return directory.error();
    Expected<nlohmann::json> state = source.state(instant);
    if (!state) return Error{"cannot ask for the surfaces: " + state.error().message};
    std::vector<std::string> written;
    bool movesWithClock = false;
    // A state without a surface list writes nothing and still succeeds.
    for (const nlohmann::json& shown : state->value("surfaces", nlohmann::json::array())) {
        const Expected<SurfaceKind> named = surfaceNamed(shown.value("name", std::string()));
        if (!named || !shown.value("shown", false)) continue;
        const SurfaceKind kind = *named;
        const std::string revision = shown.value("revision", std::string());
        const bool moves = shown.value("timerDriven", false);
        movesWithClock = movesWithClock || moves;
        const std::filesystem::path path =
            std::filesystem::path(folder) / (prefix + std::string(surfaceShortName(kind)) + ".png");
        // A still surface is skipped only if its file exists and its revision matches, so a
        // deleted picture is drawn again. One that moves with the clock is drawn on every call, as
        // it can look different under the same revision.
        if (writtenRevisions && !moves && std::filesystem::exists(path)) {
            const auto last = writtenRevisions->revisions.find(kind);
            if (last != writtenRevisions->revisions.end() && last->second == revision) continue;
        }
        Expected<FaceSurface> image = source.surface(kind, instant, 0);
        if (!image)
            return Error{"cannot draw the " + std::string(surfaceShortName(kind)) +
                         " surface: " + image.error().message};
        // Written beside and renamed, so a viewer never catches half a picture.
        if (Status saved = writeInto(*directory, folder, path.filename().string(), image->png->span());
            !saved)
            return saved.error();
        written.push_back(path.string());
        // Records the revision the image was drawn from, not the one in the state read earlier, as
        // the source may have changed in between.
        if (writtenRevisions) writtenRevisions->revisions[kind] = image->revision;
    }
    // Reached only when no surface failed; after an early return the flag keeps its former value,
    // while revisions recorded so far remain.
    if (writtenRevisions) writtenRevisions->movesWithClock = movesWithClock;
    return written;
}
