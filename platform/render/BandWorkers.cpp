#include "platform/render/BandWorkers.h"

#include <pthread.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <system_error>

BandWorkers::BandWorkers(int workers) : m_workers(std::max(0, workers)) {}

BandWorkers::~BandWorkers() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_startedIn == getpid())
        for (std::thread& thread : m_threads) thread.join();
    else
        forgetThreads();
}

// The threads of a parent process, seen from a child made by fork: they do not run
// here, so they can be neither joined nor detached, only forgotten.
void BandWorkers::forgetThreads() {
    if (!m_threads.empty()) new std::vector<std::thread>(std::move(m_threads));
    m_threads.clear();
}

namespace {
std::atomic<bool> sharedEnabled{true};
}

void BandWorkers::setSharedEnabled(bool enabled) {
    sharedEnabled.store(enabled, std::memory_order_relaxed);
}

BandWorkers* BandWorkers::shared() {
    if (!sharedEnabled.load(std::memory_order_relaxed)) return nullptr;
    static BandWorkers* const workers = []() -> BandWorkers* {
        // Beyond three the bands of our largest surface are shared too thinly to gain.
        const int cores = int(std::thread::hardware_concurrency());
        const int count = std::min(3, cores - 1);
        return count > 0 ? new BandWorkers(count) : nullptr;
    }();
    return workers;
}

bool BandWorkers::startThreads() {
    if (m_startedIn == getpid()) return true;
    forgetThreads();
    m_startedIn = getpid();
    // The workers take no signals, so a signal meant for the process reaches the
    // threads that wait for it.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        for (int lane = 1; lane <= m_workers; ++lane)
            m_threads.emplace_back([this, lane] { workerLoop(lane); });
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (int(m_threads.size()) == m_workers) return true;
    // Too few threads: stop those that started and run without them from now on.
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) thread.join();
    m_threads.clear();
    return false;
}

// Takes jobs until none is left. Each is taken under the lock with the work it belongs
// to, so a worker that wakes late, even after its run ended, never runs a job of work
// that is gone: it finds none left, or takes part in the run that follows.
void BandWorkers::takeJobs(int lane) {
    std::unique_lock lock(m_mutex);
    while (m_nextJob < m_jobs) {
        const int job = m_nextJob++;
        const Work* work = m_work;
        lock.unlock();
        (*work)(job, lane);
        lock.lock();
        if (++m_finished == m_jobs) m_done.notify_one();
    }
}

void BandWorkers::workerLoop(int lane) {
    pthread_setname_np(pthread_self(), "band worker");
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
            if (m_stopping) return;
            seen = m_generation;
        }
        takeJobs(lane);
    }
}

bool BandWorkers::tryRun(int jobs, const Work& work) {
    if (!tryStart(jobs, work)) return false;
    finish();
    return true;
}

bool BandWorkers::tryStart(int jobs, const Work& work) {
    std::unique_lock run(m_runMutex, std::try_to_lock);
    if (!run.owns_lock()) return false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return false;
    }
    if (!startThreads()) return false;
    {
        std::lock_guard lock(m_mutex);
        m_work = &work;
        m_jobs = jobs;
        m_nextJob = 0;
        m_finished = 0;
        ++m_generation;
    }
    m_wake.notify_all();
    // The run is held until finish(), on this thread.
    run.release();
    return true;
}

void BandWorkers::finish() {
    takeJobs(0);
    // Only jobs under way are waited for: a worker the machine has not yet woken is
    // not, and finds nothing to do when it wakes.
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_finished == m_jobs; });
        m_work = nullptr;
        m_jobs = 0;
        m_nextJob = 0;
    }
    m_runMutex.unlock();
}
