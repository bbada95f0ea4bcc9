#pragma once

#include "platform/foundation/Expected.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// One thread that waits on file descriptors and timers and runs what other threads post.
//
// Everything but post(), start(), stop() and isLoopThread() is for the loop's own
// thread: the callbacks it runs may watch, unwatch and schedule freely.
class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    using TimerId = std::uint64_t;

    EventLoop() = default;
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // name: the thread's, as tools that list threads show it (at most 15 bytes).
    Status start(const char* name = "eventloop");
    // Stops the thread and waits for it, dropping what is still posted. From the loop's
    // own thread it only asks the loop to end; the owner must still call it from another.
    void stop();

    // Runs task on the loop's thread, after what was posted before it; dropped once stopped.
    void post(std::function<void()> task);
    bool isLoopThread() const { return std::this_thread::get_id() == m_threadId.load(); }
    bool isRunning() const { return m_running.load(); }
    // Whether a task posted is still waiting or running. A thread that finds none knows
    // that everything it posted before has run.
    bool hasPostedWork() const { return m_unfinished.load() != 0; }

    void watch(int fd, short events, std::function<void(short revents)> callback);
    void setEvents(int fd, short events);
    void unwatch(int fd);

    TimerId after(Clock::duration delay, std::function<void()> callback);
    void cancel(TimerId timer);

private:
    struct Watch {
        short events;
        std::uint64_t generation;
        std::function<void(short)> callback;
    };
    struct Timer {
        Clock::time_point deadline;
        std::function<void()> callback;
    };

    void run();
    void wake();
    void runDueTimers();
    void drainPosted();
    int pollTimeoutMs() const;

    std::thread m_thread;
    const char* m_name = "eventloop";
    std::atomic<std::thread::id> m_threadId{};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    int m_wakeFd = -1;

    std::mutex m_postedMutex;
    std::vector<std::function<void()>> m_posted;
    std::atomic<std::size_t> m_unfinished{0};

    std::map<int, Watch> m_watches;
    std::uint64_t m_nextGeneration = 1;
    std::map<TimerId, Timer> m_timers;
    TimerId m_nextTimer = 1;
};
