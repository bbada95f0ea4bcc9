/*
 * Reads and writes the desktop host's settings as a small JSON file. Loading never fails: it
 * starts from the default values and overrides each one for which the file holds a value of the
 * right type. Saving writes a temporary file and renames it into place, reporting failures to the
 * caller.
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

// The file holds two short names and a few numbers; anything much larger is not ours.
constexpr std::size_t settingsByteLimit = 64 * 1024;

// A coordinate or a size no screen has is not remembered.
constexpr long long placementLimit = 1 << 16;

// Absent, fractional and out-of-range values all give none: 65536 is accepted, 70000 and 12.5 are
// not. The range is checked before narrowing to int.
std::optional<int> placementValue(const JSON& json, const char* name) {
    const auto value = json.find(name);
    if (value == json.end() || !value->is_number_integer()) return std::nullopt;
    const long long number = value->get<long long>();
    if (number < -placementLimit || number > placementLimit) return std::nullopt;
    return static_cast<int>(number);
}

}  // namespace

DesktopSettings DesktopSettings::load(const std::string& path) {
    DesktopSettings settings;
    const Expected<Data> bytes = Data::contentsOf(URL::fileURL(path), settingsByteLimit);
    // A missing, unreadable or malformed file simply means defaults, as on a first start.
    if (!bytes) return settings;
    const Expected<JSON> json = JSONSerialization::parse(bytes->text());
    if (!json || !json->is_object()) return settings;
    if (const auto family = json->find("family"); family != json->end() && family->is_string())
        settings.family = family->get<std::string>();
    if (const auto device = json->find("device"); device != json->end() && device->is_string())
        settings.device = device->get<std::string>();
    if (const auto widget = json->find("widget"); widget != json->end() && widget->is_boolean())
        settings.widget = widget->get<bool>();
    if (const auto placement = json->find("window"); placement != json->end() && placement->is_object()) {
        settings.placement.x = placementValue(*placement, "x");
        settings.placement.y = placementValue(*placement, "y");
    }
    return settings;
}

Status DesktopSettings::save(const std::string& path) const {
    std::error_code error;
    // The error is not examined here, because a directory that could not be made shows up as a
    // failed open below.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    JSON json{{"family", family}, {"device", device}, {"widget", widget}};
    JSON window = JSON::object();
    // A position is written only when complete; with x alone, no window object is saved.
    if (placement.x && placement.y) {
        window["x"] = *placement.x;
        window["y"] = *placement.y;
    }
    if (!window.empty()) json["window"] = window;
    const std::string text = JSONSerialization::write(json, 2) + "\n";
    // Written beside and renamed over, so a crash never leaves half a file.
    const std::string temporary = path + ".new";
    // Kept in the same directory as the target, since rename cannot cross file systems. O_TRUNC
    // discards what an earlier interrupted save left behind, and a newly created file is
    // accessible to its owner only.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return Error{"cannot write " + temporary + ": " + std::strerror(errno)};
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Taken before close, which may overwrite errno.
    const int writeError = errno;
    ::close(fd);
    if (!written) return Error{"cannot write " + temporary + ": " + std::strerror(writeError)};
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return Error{"cannot write " + path + ": " + std::strerror(errno)};
    return success();
}
