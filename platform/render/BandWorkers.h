#pragma once

#include <sys/types.h>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A few threads kept for the whole process that share out the pieces of one piece of
// work with the thread that asks: the PNG encoder hands them the row groups of a band.
//
// The work is split into jobs numbered from 0; each job runs once, on some lane. The
// caller is lane 0 and the workers lanes 1 and up, so a job may keep its scratch per
// lane and know that no other thread touches it meanwhile. tryRun() returns once every
// job has run; the caller takes jobs too, so work is never held up by a worker the
// machine is slow to wake.
class BandWorkers {
public:
    using Work = std::function<void(int job, int lane)>;

    // workers threads besides the caller; they start on the first run().
    explicit BandWorkers(int workers);
    ~BandWorkers();
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    // The process's workers: up to three, fewer on a machine with fewer cores, none
    // (nullptr) on one core or while they are switched off. Made on the first call
    // and never destroyed, so a frame drawn while the process exits never waits on a
    // thread that is gone.
    static BandWorkers* shared();
    // Off, shared() gives nullptr from now on, so every band is encoded by the thread
    // that draws it; a program sets it before it draws. On is the default.
    static void setSharedEnabled(bool enabled);

    // The lanes a run may use: the workers and the caller.
    int lanes() const { return m_workers + 1; }

    // Runs work(job, lane) for every job in [0, jobs). False, with nothing run, when
    // another thread's work holds the workers, or they could not be started: the
    // caller then does the work itself.
    bool tryRun(int jobs, const Work& work);

    // The same run in two halves, so the caller may do other work while the workers
    // take the jobs: tryStart() begins the run and returns at once (false, with nothing
    // begun, as for tryRun), and finish() takes on lane 0 whatever jobs are left and
    // waits for those under way. The same thread calls both; work must live until
    // finish() returns, and the workers stay held until then.
    bool tryStart(int jobs, const Work& work);
    void finish();

private:
    bool startThreads();
    void forgetThreads();
    void workerLoop(int lane);
    void takeJobs(int lane);

    const int m_workers;
    std::mutex m_runMutex;  // one run at a time
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<std::thread> m_threads;
    pid_t m_startedIn = 0;  // the process the threads run in; a forked child has none
    bool m_stopping = false;
    std::uint64_t m_generation = 0;
    const Work* m_work = nullptr;
    int m_jobs = 0;
    int m_nextJob = 0;   // the next job to take
    int m_finished = 0;  // jobs done in this run
};
