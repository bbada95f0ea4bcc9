#include "platform/host/FolderWatcher.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

// Written files are heard when they are closed, not at each write, so a reader never
// comes in halfway through a plain (non-atomic) save.
constexpr std::uint32_t folderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                                       IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Above a missing folder, only a step towards it appearing, or the ancestor going, matters.
constexpr std::uint32_t ancestorEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// The milliseconds poll() waits until an instant, rounded up so that it never wakes early.
int millisecondsUntil(FolderChangeBatch::Clock::time_point when, FolderChangeBatch::Clock::time_point now) {
    if (when <= now) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return left > 60000 ? 60000 : static_cast<int>(left);
}

}  // namespace

Expected<std::unique_ptr<FolderWatcher>> FolderWatcher::start(const std::string& folder, Changed changed,
                                                              FolderWatchTiming timing) {
    if (folder.empty() || folder.front() != '/')
        return Error{"cannot watch " + folder + ": not an absolute path"};
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0) return Error{std::string("cannot watch folders: ") + std::strerror(errno)};
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        close(inotify);
        return Error{std::string("cannot watch folders: ") + std::strerror(errno)};
    }
    std::unique_ptr<FolderWatcher> watcher(
        new FolderWatcher(path, std::move(changed), timing, inotify, wake));
    // Set up before start returns, so that a change made right after is heard.
    FolderChangeBatch unused(timing);
    if (const int error = watcher->watch(unused, FolderChangeBatch::Clock::now()); error != 0)
        return Error{"cannot watch " + path + ": " + std::strerror(error)};
    watcher->m_thread = std::thread([raw = watcher.get()] {
        pthread_setname_np(pthread_self(), "folderwatch");
        raw->run();
    });
    return watcher;
}

FolderWatcher::FolderWatcher(std::string folder, Changed changed, FolderWatchTiming timing, int inotify,
                             int wake)
    : m_folder(std::move(folder)),
      m_changed(std::move(changed)),
      m_timing(timing),
      m_inotify(inotify),
      m_wake(wake) {}

FolderWatcher::~FolderWatcher() {
    const std::uint64_t one = 1;
    // An eventfd write of one cannot fail short of an overflow of its counter.
    [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
    if (m_thread.joinable()) m_thread.join();
    close(m_inotify);
    close(m_wake);
}

int FolderWatcher::watch(FolderChangeBatch& batch, FolderChangeBatch::Clock::time_point now) {
    const bool wasWatching = m_target.folderWatch >= 0;
    const auto giveUp = [&](int& wd, int keep) {
        // A descriptor given up may still have events queued; those are skipped by number.
        if (wd >= 0 && wd != keep) inotify_rm_watch(m_inotify, wd);
        wd = keep;
    };
    // A folder made between looking for it and watching above it would be missed, so
    // it is looked for again after each ancestor watch; the bound only keeps a folder
    // made and removed without end from holding the thread here.
    int error = 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
        // The same folder gives the same descriptor again, so nothing is lost on the way.
        const int folderWatch = inotify_add_watch(m_inotify, m_folder.c_str(), folderEvents);
        if (folderWatch >= 0) {
            giveUp(m_target.folderWatch, folderWatch);
            giveUp(m_target.ancestorWatch, -1);
            m_target.awaitedName.clear();
            // Back after it was gone: what was read of it is stale.
            if (!wasWatching) batch.folderChanged(now);
            return 0;
        }
        error = errno;
        giveUp(m_target.folderWatch, -1);
        std::string below = m_folder;
        std::string above = parentOf(m_folder);
        int ancestorWatch = inotify_add_watch(m_inotify, above.c_str(), ancestorEvents);
        while (ancestorWatch < 0 && above != "/") {
            below = above;
            above = parentOf(above);
            ancestorWatch = inotify_add_watch(m_inotify, above.c_str(), ancestorEvents);
        }
        if (ancestorWatch < 0) error = errno;
        giveUp(m_target.ancestorWatch, ancestorWatch);
        if (ancestorWatch < 0) return error;
        m_target.awaitedName = below.substr(below.find_last_of('/') + 1);
        // Waiting there is enough unless the next step appeared meanwhile.
        struct stat info {};
        if (::stat(below.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return 0;
    }
    return 0;
}

void FolderWatcher::run() {
    using Clock = FolderChangeBatch::Clock;
    FolderChangeBatch batch(m_timing);
    alignas(inotify_event) std::array<std::uint8_t, 4096> buffer;
    for (;;) {
        // While changes are held the thread sleeps until they are due and only then reads
        // what came meanwhile, so that a writer that never stops wakes it a few times a
        // second rather than at each of its events.
        std::array<pollfd, 2> fds{{{m_wake, POLLIN, 0}, {m_inotify, POLLIN, 0}}};
        const std::optional<Clock::time_point> due = batch.due();
        const int ready = poll(fds.data(), due ? 1 : 2, due ? millisecondsUntil(*due, Clock::now()) : -1);
        if (ready < 0 && errno != EINTR) return;
        if (ready > 0 && fds[0].revents != 0) return;
        if (due || (ready > 0 && fds[1].revents != 0)) {
            bool again = false;
            for (;;) {
                const ssize_t length = read(m_inotify, buffer.data(), buffer.size());
                if (length <= 0) break;
                again = readFolderEvents({buffer.data(), static_cast<std::size_t>(length)}, m_target, batch,
                                         Clock::now()) ||
                        again;
            }
            if (again) watch(batch, Clock::now());
        }
        if (std::optional<FolderChanges> changes = batch.takeIfDue(Clock::now())) m_changed(*changes);
    }
}
