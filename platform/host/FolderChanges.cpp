#include "platform/host/FolderChanges.h"

#include <sys/inotify.h>

#include <algorithm>
#include <cstring>

void FolderChangeBatch::changed(Clock::time_point at) {
    if (!m_first) m_first = at;
    m_last = std::max(m_last, at);
}

void FolderChangeBatch::nameChanged(std::string_view name, Clock::time_point at) {
    changed(at);
    if (name.empty()) {
        m_held.wholeFolder = true;
        return;
    }
    std::vector<std::string>& names = m_held.names;
    const auto place = std::lower_bound(names.begin(), names.end(), name);
    if (place != names.end() && *place == name) return;
    if (names.size() >= FolderChanges::maxNames) {
        m_held.more = true;
        return;
    }
    names.insert(place, std::string(name));
}

void FolderChangeBatch::folderChanged(Clock::time_point at) {
    changed(at);
    m_held.wholeFolder = true;
}

std::optional<FolderChangeBatch::Clock::time_point> FolderChangeBatch::due() const {
    if (!m_first) return std::nullopt;
    // Quiet after the latest change, but never later than the longest wait after the
    // first; and never sooner than the shortest interval after the last call.
    Clock::time_point when = std::min(m_last + m_timing.quiet, *m_first + m_timing.maxWait);
    if (m_told) when = std::max(when, *m_told + m_timing.minInterval);
    return when;
}

std::optional<FolderChanges> FolderChangeBatch::takeIfDue(Clock::time_point now) {
    const std::optional<Clock::time_point> when = due();
    if (!when || now < *when) return std::nullopt;
    FolderChanges taken = std::move(m_held);
    m_held = FolderChanges{};
    m_first.reset();
    m_told = now;
    return taken;
}

bool readFolderEvents(std::span<const std::uint8_t> buffer, const FolderEventTarget& target,
                      FolderChangeBatch& batch, FolderChangeBatch::Clock::time_point now) {
    bool again = false;
    while (buffer.size() >= sizeof(inotify_event)) {
        // Copied out: the records follow one another without padding to their alignment
        // as far as this reader is concerned.
        inotify_event event;
        std::memcpy(&event, buffer.data(), sizeof event);
        buffer = buffer.subspan(sizeof event);
        if (event.len > buffer.size()) break;
        const auto* bytes = reinterpret_cast<const char*>(buffer.data());
        // The name is padded with NULs to the record's length.
        const std::string_view name(bytes, ::strnlen(bytes, event.len));
        buffer = buffer.subspan(event.len);

        if (event.mask & IN_Q_OVERFLOW) {
            // Anything may have happened meanwhile, the folder's removal included.
            batch.folderChanged(now);
            again = true;
        } else if (target.folderWatch >= 0 && event.wd == target.folderWatch) {
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                batch.folderChanged(now);
                again = true;
            } else if (!name.empty()) {
                batch.nameChanged(name, now);
            }
        } else if (target.ancestorWatch >= 0 && event.wd == target.ancestorWatch) {
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT) ||
                (!name.empty() && name == target.awaitedName))
                again = true;
        }
    }
    return again;
}
