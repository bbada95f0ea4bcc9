/*
 * Turns inotify events on one folder into batched callbacks. start opens an inotify descriptor and
 * an eventfd, gives both to a new object and runs its loop on a thread. The destructor writes to
 * the eventfd, joins the thread and only then closes the descriptors. Changed names gather in a
 * set local to that thread, so repeated events for one file collapse into one entry and no lock is
 * needed.
 */
#include "platform/host/FolderWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

// Written files are heard when they are closed, not at each write, so a reader never
// comes in halfway through a plain (non-atomic) save.
constexpr std::uint32_t watchedEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

Expected<std::unique_ptr<FolderWatcher>> FolderWatcher::start(const std::string& folder, Changed changed,
                                                              std::chrono::milliseconds quiet) {
    // Non-blocking, because run reads until the queue is empty; a blocking read would hang there
    // and miss both the quiet timeout and the wake-up.
    const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0) return Error{std::string("cannot watch folders: ") + std::strerror(errno)};
    if (inotify_add_watch(inotify, folder.c_str(), watchedEvents | IN_ONLYDIR) < 0) {
        // Kept before close, which may overwrite errno.
        const int error = errno;
        close(inotify);
        return Error{"cannot watch " + folder + ": " + std::strerror(error)};
    }
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        close(inotify);
        return Error{std::string("cannot watch folders: ") + std::strerror(errno)};
    }
    std::unique_ptr<FolderWatcher> watcher(
        new FolderWatcher(folder, std::move(changed), quiet, inotify, wake));
    // The thread starts once the object is complete, and the raw pointer stays good because the
    // destructor joins before any member goes.
    watcher->m_thread = std::thread([raw = watcher.get()] { raw->run(); });
    return watcher;
}

FolderWatcher::FolderWatcher(std::string folder, Changed changed, std::chrono::milliseconds quiet,
                             int inotify, int wake)
    : m_folder(std::move(folder)),
      m_changed(std::move(changed)),
      m_quiet(quiet),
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

void FolderWatcher::run() {
    std::set<std::string> pending;
    bool folderGone = false;
    for (;;) {
        std::array<pollfd, 2> fds{{{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}}};
        // Waits for the first change without end, then for quiet before calling back.
        const int timeout = pending.empty() ? -1 : static_cast<int>(m_quiet.count());
        // Each change starts the quiet time afresh: with 100 ms, changes at 0, 60 and 120 ms give
        // one call at about 220 ms.
        const int ready = poll(fds.data(), fds.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the timeout, so names still pending when the watcher is destroyed are
        // dropped without a call.
        if (fds[1].revents != 0) return;
        if (ready == 0) {
            m_changed(pending);
            pending.clear();
            if (folderGone) return;
            continue;
        }
        alignas(inotify_event) std::array<char, 4096> buffer;
        for (;;) {
            const ssize_t length = read(m_inotify, buffer.data(), buffer.size());
            // Zero or an error, normally EAGAIN for an empty queue, leads back to poll.
            if (length <= 0) break;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                    // The folder itself went away: say so once more, then stop.
                    folderGone = true;
                    pending.insert("");
                } else if (event->len > 0) {
                    pending.insert(std::string(event->name));
                } else if (event->mask & IN_Q_OVERFLOW) {
                    pending.insert("");
                }
                // len counts the null padding after the name, so header plus len lands on the next
                // event.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
}
