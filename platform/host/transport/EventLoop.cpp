/*
 * Runs a poll() loop on its own thread, where each round handles posted tasks first, then ready
 * descriptors, then due timers. Other threads reach it through post(), which queues a task under
 * m_postedMutex and writes to an eventfd to end the wait. The watches and timers have no lock, so
 * only the loop's thread may touch them once it runs.
 */
#include "platform/host/transport/EventLoop.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

EventLoop::~EventLoop() {
    stop();
}

Status EventLoop::start(const char* name) {
    if (m_running.load()) return success();
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) return Error{std::string("cannot make the loop's wake-up: ") + std::strerror(errno)};
    m_stopping = false;
    m_running = true;
    m_name = name;
    m_thread = std::thread([this] { run(); });
    return success();
}

void EventLoop::stop() {
    if (!m_running.load()) return;
    m_stopping = true;
    wake();
    // A thread cannot join itself. m_running stays true here, so a later stop() from another
    // thread still joins and cleans up.
    if (isLoopThread()) return;
    if (m_thread.joinable()) m_thread.join();
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_postedMutex);
        // Changed under the lock because post() checks m_running and writes to m_wakeFd under it,
        // so it cannot write to a closed descriptor.
        m_running = false;
        ::close(m_wakeFd);
        m_wakeFd = -1;
        dropped.swap(m_posted);
    }
    // Dropped tasks are destroyed outside the lock: what they hold may post again.
}

void EventLoop::post(std::function<void()> task) {
    std::lock_guard lock(m_postedMutex);
    if (!m_running.load() || m_stopping.load()) return;
    m_posted.push_back(std::move(task));
    ++m_unfinished;
    wake();
}

void EventLoop::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
}

void EventLoop::watch(int fd, short events, std::function<void(short)> callback) {
    m_watches[fd] = Watch{events, m_nextGeneration++, std::move(callback)};
}

void EventLoop::setEvents(int fd, short events) {
    if (auto found = m_watches.find(fd); found != m_watches.end()) found->second.events = events;
}

void EventLoop::unwatch(int fd) {
    m_watches.erase(fd);
}

EventLoop::TimerId EventLoop::after(Clock::duration delay, std::function<void()> callback) {
    const TimerId id = m_nextTimer++;
    m_timers.emplace(id, Timer{Clock::now() + delay, std::move(callback)});
    return id;
}

void EventLoop::cancel(TimerId timer) {
    m_timers.erase(timer);
}

int EventLoop::pollTimeoutMs() const {
    if (m_timers.empty()) return -1;
    auto earliest = Clock::time_point::max();
    for (const auto& [id, timer] : m_timers) earliest = std::min(earliest, timer.deadline);
    // Rounded up: with 0.4 ms left, rounding down would give 0 and poll() would spin until the
    // deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now()).count();
    // An overdue timer gives 0, since a negative timeout would wait forever. A timer 90 s away
    // just costs an extra wake-up at 60 s.
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

void EventLoop::runDueTimers() {
    const auto now = Clock::now();
    std::vector<TimerId> due;
    for (const auto& [id, timer] : m_timers)
        if (timer.deadline <= now) due.push_back(id);
    for (TimerId id : due) {
        // A timer that ran before this one may have cancelled it.
        auto found = m_timers.find(id);
        if (found == m_timers.end()) continue;
        auto callback = std::move(found->second.callback);
        // Erased before the call, so the callback may freely add or cancel timers.
        m_timers.erase(found);
        callback();
    }
}

void EventLoop::drainPosted() {
    // One read takes the whole count and resets it to zero.
    std::uint64_t count;
    [[maybe_unused]] auto got = ::read(m_wakeFd, &count, sizeof count);
    std::vector<std::function<void()>> tasks;
    {
        // Swapped after the read: a task posted in between leaves the eventfd readable, so no
        // wake-up is lost. Tasks posted by these tasks run next round.
        std::lock_guard lock(m_postedMutex);
        tasks.swap(m_posted);
    }
    for (auto& task : tasks) {
        task();
        --m_unfinished;
    }
}

void EventLoop::run() {
    m_threadId = std::this_thread::get_id();
    pthread_setname_np(pthread_self(), m_name);
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> generations;
    while (!m_stopping.load()) {
        fds.assign(1, pollfd{m_wakeFd, POLLIN, 0});
        generations.assign(1, 0);
        for (const auto& [fd, watch] : m_watches) {
            fds.push_back(pollfd{fd, watch.events, 0});
            generations.push_back(watch.generation);
        }
        const int ready = ::poll(fds.data(), fds.size(), pollTimeoutMs());
        if (ready < 0 && errno != EINTR) break;
        if (m_stopping.load()) break;
        if (ready > 0) {
            if (fds[0].revents) drainPosted();
            for (std::size_t i = 1; i < fds.size() && !m_stopping.load(); ++i) {
                if (!fds[i].revents) continue;
                // Skip a watch that an earlier callback removed or replaced in this round.
                auto found = m_watches.find(fds[i].fd);
                if (found == m_watches.end() || found->second.generation != generations[i]) continue;
                // Copied because the callback may unwatch its own descriptor, which would destroy
                // the function while it runs.
                auto callback = found->second.callback;
                callback(fds[i].revents);
            }
        }
        runDueTimers();
    }
    // Cleared because the system may give a later thread the same id.
    m_threadId = std::thread::id();
}
