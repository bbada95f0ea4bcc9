#pragma once

#include <chrono>
#include <functional>
#include <memory>

// A program's request to stop: SIGINT or SIGTERM, or the program asking itself.
//
// install() blocks both signals in the calling thread and starts one thread that waits
// for them, so no handler ever interrupts what runs. Call it first in main, before any
// other thread starts: threads inherit the blocked signals from the one that made them.
// Whatever must stop then waits on the request or is called back when it comes.
//
// A stop by signal ends the program in any case: one that has not begun to exit
// exitGrace after the signal exits at once with 128 + the signal's number, so a read
// that hangs on a slow or stuck file system cannot keep it alive. A program that has
// begun to exit (main returned, exit called) is left to finish: what runs then (the
// leak checker of a sanitized build, say) is the end of an orderly stop.
class StopSignal {
public:
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers slow an orderly stop down many times over.
    static constexpr std::chrono::milliseconds exitGrace{5000};
#else
    static constexpr std::chrono::milliseconds exitGrace{750};
#endif

    // The process's one stop request; starts the waiting thread on the first call.
    static StopSignal& install();

    bool requested() const;
    // The signal that asked (SIGINT, SIGTERM), or 0: none yet, or a request by hand.
    int signal() const;
    // Waits until a stop is requested or the time is up; true when one was.
    bool waitFor(std::chrono::milliseconds timeout) const;
    void wait() const;

    // Calls action once a stop is requested: on the thread that requests it, or here,
    // at once, when one was requested already. Actions must not block.
    void onStop(std::function<void()> action);

    // Asks for a stop as a signal does, without the exit deadline.
    void request();

    // A request of its own, not tied to the process's signals (for tests).
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

private:
    void requestBy(int signal);

    struct State;
    State& state() const {
        return *m_state;
    }
    std::unique_ptr<State> m_state;
};
