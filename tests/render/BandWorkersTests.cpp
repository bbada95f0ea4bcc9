#include "platform/render/BandWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Every job runs exactly once per run, on a lane in range that no other thread holds
// meanwhile, over many runs one after another (a worker that missed a wake-up would
// leave a run waiting or a job undone).
TEST(BandWorkers, EveryJobRunsOnceOnALaneNoOtherThreadHolds) {
    BandWorkers workers(3);
    ASSERT_EQ(workers.lanes(), 4);
    std::vector<std::atomic<bool>> laneHeld(static_cast<std::size_t>(workers.lanes()));
    for (int run = 0; run < 300; ++run) {
        const int jobs = run % 11;
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(jobs));
        std::atomic<int> badLanes{0}, sharedLanes{0};
        const bool ran = workers.tryRun(jobs, [&](int job, int lane) {
            if (lane < 0 || lane >= workers.lanes()) {
                ++badLanes;
                return;
            }
            if (laneHeld[std::size_t(lane)].exchange(true)) ++sharedLanes;
            ++runs[std::size_t(job)];
            laneHeld[std::size_t(lane)] = false;
        });
        ASSERT_TRUE(ran);
        ASSERT_EQ(badLanes, 0);
        ASSERT_EQ(sharedLanes, 0);
        for (int job = 0; job < jobs; ++job)
            ASSERT_EQ(runs[std::size_t(job)], 1) << "run " << run << " job " << job;
    }
}

// While one thread's work holds the workers, another's is refused at once, so that
// thread does its work itself instead of waiting.
TEST(BandWorkers, WorkersHeldByOneThreadAreRefusedToAnother) {
    BandWorkers workers(1);
    std::atomic<bool> inside{false}, release{false};
    std::thread holder([&] {
        workers.tryRun(1, [&](int, int) {
            inside = true;
            while (!release) std::this_thread::yield();
        });
    });
    while (!inside) std::this_thread::yield();
    EXPECT_FALSE(workers.tryRun(1, [](int, int) {}));
    release = true;
    holder.join();
    EXPECT_TRUE(workers.tryRun(1, [](int, int) {}));
}

// A run begun with tryStart() goes on while its caller does other work: the workers take
// its jobs meanwhile (a job here waits for the caller, so it can only have run on a
// worker), another thread is refused the workers until finish(), and finish() leaves
// every job run exactly once.
TEST(BandWorkers, AStartedRunGoesOnWhileItsCallerWorksAndEndsInFinish) {
    BandWorkers workers(2);
    constexpr int jobs = 6;
    std::vector<std::atomic<int>> runs(jobs);
    std::atomic<int> onWorkers{0};
    std::atomic<bool> release{false};
    const BandWorkers::Work work = [&](int job, int lane) {
        if (lane > 0) {
            ++onWorkers;
            while (!release) std::this_thread::yield();
        }
        ++runs[std::size_t(job)];
    };
    ASSERT_TRUE(workers.tryStart(jobs, work));
    // The caller's other work: waiting for a worker to take a job, for at most 10 s.
    for (int wait = 0; wait < 10000 && onWorkers == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(onWorkers, 0);
    bool refused = false;
    std::thread other([&] { refused = !workers.tryRun(1, [](int, int) {}); });
    other.join();
    EXPECT_TRUE(refused);
    release = true;
    workers.finish();
    for (int job = 0; job < jobs; ++job) EXPECT_EQ(runs[std::size_t(job)], 1) << "job " << job;
    EXPECT_TRUE(workers.tryRun(1, [](int, int) {}));
}

}  // namespace
