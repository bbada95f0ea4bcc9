/*
 * Turns SIGINT and SIGTERM into an ordinary function call on a detached thread.
 */
#include "apps/common/StopSignals.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void blockStopSignals() {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void onStopSignal(std::function<void()> stop) {
    std::thread([stop = std::move(stop)] {
        const sigset_t set = stopSignals();
        int signal = 0;
        // A signal that arrived earlier while blocked is still pending and is taken at once.
        sigwait(&set, &signal);
        stop();
    }).detach();
}
