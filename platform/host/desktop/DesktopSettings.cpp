/*
 * Loads and saves the two remembered names as a JSON object. Loading starts from default settings
 * and fills in what it can read, so it reports no error. Saving does report errors: it writes a
 * temporary file completely, closes it, and then renames it onto the real path.
 */
#include "platform/host/desktop/DesktopSettings.h"

#include "platform/foundation/Data.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/URL.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// The file holds two short names; anything much larger is not ours.
constexpr std::size_t settingsByteLimit = 64 * 1024;

}  // namespace

DesktopSettings DesktopSettings::load(const std::string& path) {
    DesktopSettings settings;
    // The size limit goes into the read itself, so an oversized file ends here with the defaults
    // and is not parsed.
    const Expected<Data> bytes = Data::contentsOf(URL::fileURL(path), settingsByteLimit);
    if (!bytes) return settings;
    const Expected<JSON> json = JSONSerialization::parse(bytes->text());
    if (!json || !json->is_object()) return settings;
    // Each name is checked separately: {"family": "small", "device": 3} gives the family "small"
    // and leaves the device empty.
    if (const auto family = json->find("family"); family != json->end() && family->is_string())
        settings.family = family->get<std::string>();
    if (const auto device = json->find("device"); device != json->end() && device->is_string())
        settings.device = device->get<std::string>();
    return settings;
}

Status DesktopSettings::save(const std::string& path) const {
    std::error_code error;
    // A failure here is not reported by itself, because the open below then fails and names the
    // file.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    const std::string text = JSONSerialization::write(JSON{{"family", family}, {"device", device}}, 2) + "\n";
    // Written beside and renamed over, so a crash never leaves half a file.
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return Error{"cannot write " + temporary + ": " + std::strerror(errno)};
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Kept before close, which may overwrite errno.
    const int writeError = errno;
    ::close(fd);
    if (!written) return Error{"cannot write " + temporary + ": " + std::strerror(writeError)};
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return Error{"cannot write " + path + ": " + std::strerror(errno)};
    return success();
}
