/*
 * Turns SIGINT and SIGTERM into a one-time stop request that code can poll, wait for or attach
 * actions to. install() blocks both signals and starts a thread that collects them with sigwait,
 * so actions run as ordinary code rather than inside a signal handler. Signals and direct requests
 * meet in requestBy, which records the first request, wakes the waiters and then runs the actions.
 */
#include "platform/foundation/StopSignal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

struct StopSignal::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool requested = false;
    int signal = 0;
    std::vector<std::function<void()>> actions;
};

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

StopSignal::StopSignal() : m_state(std::make_unique<State>()) {}

StopSignal::~StopSignal() = default;

namespace {

// Set once the process has begun to exit.
std::atomic<bool> exiting{false};

}  // namespace

StopSignal& StopSignal::install() {
    static StopSignal* const process = [] {
        const sigset_t set = stopSignals();
        // Threads inherit the mask of the thread that creates them, so install() must run before
        // other threads start; one with these signals unblocked could take the default action and
        // end the process.
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::atexit([] { exiting = true; });
        // Never destroyed: the signal thread may still use it while static objects are.
        auto* stop = new StopSignal();
        std::thread([stop] {
            const sigset_t waited = stopSignals();
            int signal = 0;
            while (sigwait(&waited, &signal) != 0) {
            }
            stop->requestBy(signal);
            // Whatever still runs now has its time; then the process ends, unless it is
            // ending already.
            std::this_thread::sleep_for(exitGrace);
            // Exits with the shell's convention for a signal, 143 for SIGTERM (15), and skips exit
            // handlers and static destructors.
            if (!exiting.load()) ::_exit(128 + signal);
        }).detach();
        return stop;
    }();
    return *process;
}

bool StopSignal::requested() const {
    std::lock_guard lock(state().mutex);
    return state().requested;
}

int StopSignal::signal() const {
    std::lock_guard lock(state().mutex);
    return state().signal;
}

bool StopSignal::waitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state().mutex);
    // The predicate is checked under the lock, so an earlier request returns at once and spurious
    // wake-ups do not count; false means the timeout passed.
    return state().changed.wait_for(lock, timeout, [this] { return state().requested; });
}

void StopSignal::wait() const {
    std::unique_lock lock(state().mutex);
    state().changed.wait(lock, [this] { return state().requested; });
}

void StopSignal::onStop(std::function<void()> action) {
    {
        std::lock_guard lock(state().mutex);
        if (!state().requested) {
            state().actions.push_back(std::move(action));
            return;
        }
    }
    // Once a stop is requested the action runs immediately on the caller's thread, outside the
    // lock.
    action();
}

void StopSignal::request() {
    requestBy(0);
}

void StopSignal::requestBy(int signal) {
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard lock(state().mutex);
        // Later requests change nothing, so each stored action runs at most once and the first
        // signal number stays; 0 marks a request made by the program.
        if (state().requested) return;
        state().requested = true;
        state().signal = signal;
        // Moving the actions out lets them run unlocked, so they may call back into this object
        // without deadlock.
        actions.swap(state().actions);
    }
    state().changed.notify_all();
    for (auto& action : actions) action();
}
