/*
 * Runs work one piece at a time, either on the thread inside run() or inline on the caller when no
 * loop exists. Two mutexes share the job: one guards the queue and loop state and is held only
 * briefly, the other is held while a piece of work runs. The state mutex is released before work
 * starts, so work may itself post, perform or stop.
 */
#include "platform/appintents/MainActor.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace {

struct MainActorState {
    std::mutex mutex;
    std::condition_variable workArrived;
    std::condition_variable workFinished;
    std::deque<std::function<void()>> queue;
    std::optional<std::thread::id> loopThread;
    bool stopRequested = false;
    // Held while any piece of main-actor work runs, on the loop or inline, so no two
    // pieces overlap even while a loop starts or stops.
    std::mutex execution;
};

MainActorState& state() {
    static MainActorState shared;
    return shared;
}

// Set while this thread runs main-actor work, so that work which performs more work
// runs it inline instead of waiting on itself.
thread_local bool t_runningMainActorWork = false;

// Takes the execution lock first and sets the flag second; the destructor body clears the flag
// before the member lock is released. It must not be nested on one thread, which would lock the
// same mutex twice.
class MainActorWorkScope {
public:
    MainActorWorkScope() : m_lock(state().execution) { t_runningMainActorWork = true; }
    ~MainActorWorkScope() { t_runningMainActorWork = false; }
    MainActorWorkScope(const MainActorWorkScope&) = delete;
    MainActorWorkScope& operator=(const MainActorWorkScope&) = delete;

private:
    std::lock_guard<std::mutex> m_lock;
};

}  // namespace

Status MainActor::run() {
    MainActorState& shared = state();
    if (t_runningMainActorWork) return Error{"MainActor::run() was called from main-actor work"};
    {
        std::lock_guard lock(shared.mutex);
        if (shared.loopThread) return Error{"the main actor already runs a loop on another thread"};
        shared.loopThread = std::this_thread::get_id();
        shared.stopRequested = false;
    }
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(shared.mutex);
            shared.workArrived.wait(lock, [&] { return shared.stopRequested || !shared.queue.empty(); });
            // Stop only once the queue is empty: whoever queued work before the stop
            // is waiting for it.
            if (shared.queue.empty()) {
                // Cleared under the same lock that found the queue empty, so a caller of
                // performErased() either gets its work in before this check or sees no loop and
                // runs inline.
                shared.loopThread.reset();
                shared.stopRequested = false;
                return success();
            }
            work = std::move(shared.queue.front());
            shared.queue.pop_front();
        }
        MainActorWorkScope scope;
        work();
    }
}

void MainActor::stop() {
    MainActorState& shared = state();
    std::lock_guard lock(shared.mutex);
    // A stop without a loop leaves no trace, so it does not cut short a later run().
    if (!shared.loopThread) return;
    shared.stopRequested = true;
    shared.workArrived.notify_all();
}

bool MainActor::isRunning() {
    MainActorState& shared = state();
    std::lock_guard lock(shared.mutex);
    return shared.loopThread.has_value();
}

bool MainActor::isCurrent() {
    if (t_runningMainActorWork) return true;
    MainActorState& shared = state();
    std::lock_guard lock(shared.mutex);
    return shared.loopThread == std::this_thread::get_id();
}

void MainActor::post(std::function<void()> work) {
    MainActorState& shared = state();
    std::lock_guard lock(shared.mutex);
    shared.queue.push_back([work = std::move(work)] {
        try {
            work();
        } catch (...) {
            // Nobody waits for posted work, so there is no caller to hand the exception to.
            std::terminate();
        }
    });
    shared.workArrived.notify_one();
}

void MainActor::performErased(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    MainActorState& shared = state();
    std::unique_lock lock(shared.mutex);
    if (!shared.loopThread) {
        // Released first because the work may call back into functions that lock this mutex.
        lock.unlock();
        MainActorWorkScope scope;
        work();
        return;
    }
    bool done = false;
    std::exception_ptr failure;
    // Capturing locals by reference is sound because this frame waits until done is set, and the
    // closure touches none of them after the waiter can wake.
    shared.queue.push_back([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard finishedLock(shared.mutex);
        done = true;
        // Several callers may wait on this one condition, each for its own done flag; waking just
        // one could pick the wrong caller.
        shared.workFinished.notify_all();
    });
    shared.workArrived.notify_one();
    shared.workFinished.wait(lock, [&] { return done; });
    if (failure) std::rethrow_exception(failure);
}
