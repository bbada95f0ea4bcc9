#include "apps/mpris_bridge/Artwork.h"

#include "platform/foundation/URL.h"
#include "platform/host/kit/ArtworkWriter.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Artwork {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

std::string errnoText() {
    return std::strerror(errno);
}

// Closes the descriptor when the read is over, however it ends.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Kind kindOf(std::string_view artUrl) {
    if (startsWithNoCase(artUrl, "http://") || startsWithNoCase(artUrl, "https://")) return Kind::web;
    if (startsWithNoCase(artUrl, "file://")) {
        const auto url = URL::string(artUrl);
        if (!url) return Kind::none;
        const auto host = url->host();
        // A file on another machine is not ours to open.
        if (host && !host->empty() && *host != "localhost") return Kind::none;
        return Kind::file;
    }
    return Kind::none;
}

Expected<Data> readFile(std::string_view fileURL, const Limits& limits) {
    if (kindOf(fileURL) != Kind::file) return Error{"not a local file address"};
    const std::string path = URL::string(fileURL)->path();
    if (path.empty() || path.front() != '/') return Error{"not an absolute path"};

    // Looked at before it is opened: opening a FIFO or a device can block or act on it.
    // A symlink is followed, but only to a regular file.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return Error{path + ": " + errnoText()};
    if (!S_ISREG(before.st_mode)) return Error{path + " is not a regular file"};
    if (before.st_size > static_cast<off_t>(limits.maxBytes)) return Error{path + " is larger than the cap"};

    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) return Error{path + ": " + errnoText()};
    // What was opened must still be what was looked at, not something swapped in since.
    struct stat opened {};
    if (::fstat(file.fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev ||
        opened.st_ino != before.st_ino)
        return Error{path + " changed while it was opened"};

    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error{path + ": " + errnoText()};
        if (n == 0) break;
        // A file that grows while it is read is held to the cap as well.
        if (bytes.size() + std::size_t(n) > limits.maxBytes) return Error{path + " is larger than the cap"};
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return ArtworkWriter::prepared(Data(std::move(bytes)), path);
}

Expected<Data> fetch(std::string_view webURL, const Limits& limits) {
    if (kindOf(webURL) != Kind::web) return Error{"not an http or https address"};
    const std::string address(webURL);
    // The client takes "scheme://host:port" and the path apart.
    const auto authorityStart = address.find("://") + 3;
    const auto pathStart = address.find_first_of("/?#", authorityStart);
    // The scheme in lower case, as the client expects it; the host as written.
    std::string origin = address.substr(0, pathStart);
    for (std::size_t i = 0; i + 3 < authorityStart; ++i)
        origin[i] = char(std::tolower(static_cast<unsigned char>(origin[i])));
    std::string path = pathStart == std::string::npos ? "/" : address.substr(pathStart);
    if (const auto fragment = path.find('#'); fragment != std::string::npos) path.erase(fragment);
    if (path.empty() || path.front() != '/') path.insert(0, "/");

    httplib::Client client(origin);
    if (!client.is_valid()) return Error{"cannot fetch " + address};
    const auto seconds = std::chrono::duration<double>(limits.timeoutSeconds);
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(seconds);
    client.set_connection_timeout(timeout);
    client.set_read_timeout(timeout);
    client.set_write_timeout(timeout);
    client.set_follow_location(true);
    client.set_keep_alive(false);

    // The client's own time limits hold for each read; a server that trickles a byte at
    // a time would stay under them for ever. A watchdog ends the whole transfer at the
    // deadline by shutting the socket.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool timedOut = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, timeout, [&] { return done; })) {
            timedOut = true;
            client.stop();
        }
    });

    std::vector<std::uint8_t> bytes;
    bool tooLarge = false;
    int status = 0;
    auto response = client.Get(
        path, httplib::Headers{{"Accept", "image/*"}},
        [&](const httplib::Response& head) {
            status = head.status;
            if (head.has_header("Content-Length") &&
                head.get_header_value<std::uint64_t>("Content-Length") > limits.maxBytes)
                tooLarge = true;
            // Nothing but a cover within the cap is read.
            return status == 200 && !tooLarge;
        },
        [&](const char* data, std::size_t size) {
            if (bytes.size() + size > limits.maxBytes) {
                tooLarge = true;
                return false;
            }
            bytes.insert(bytes.end(), data, data + size);
            return true;
        });
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();

    if (tooLarge) return Error{address + " is larger than the cap"};
    if (timedOut) return Error{address + " did not arrive in time"};
    if (status != 0 && status != 200)
        return Error{"cannot fetch " + address + ": HTTP " + std::to_string(status)};
    if (!response) return Error{"cannot fetch " + address + ": " + httplib::to_string(response.error())};
    return ArtworkWriter::prepared(Data(std::move(bytes)), address);
}

}  // namespace Artwork
