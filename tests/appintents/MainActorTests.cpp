/*
 * Checks that main actor work runs one piece at a time, both with a loop thread and without one.
 * MainActorThread provides the loop for as long as it is in scope, so where it is declared decides
 * which mode a test is in. perform() waits and hands back a result or an exception, while post()
 * only queues.
 */
#include "platform/appintents/MainActor.h"
#include "platform/appintents/MainActorThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(MainActor, PerformRunsOnTheLoopThreadAndWaitsForTheResult) {
    MainActorThread loop;
    EXPECT_TRUE(MainActor::isRunning());
    EXPECT_FALSE(MainActor::isCurrent());
    const std::thread::id ranOn = MainActor::perform([] { return std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, loop.threadId());

    // Work that performs more work runs it at once instead of waiting on itself.
    const int nested = MainActor::perform([] {
        EXPECT_TRUE(MainActor::isCurrent());
        return MainActor::perform([] { return 7; });
    });
    EXPECT_EQ(nested, 7);

    // Thrown on the loop thread, the exception must reach the caller that waits on this one.
    EXPECT_THROW(MainActor::perform([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_FALSE(MainActor::run().hasValue());  // a second loop is refused
}

TEST(MainActor, WorkFromManyThreadsNeverOverlaps) {
    MainActorThread loop;
    std::atomic<int> inside = 0;
    std::atomic<int> overlaps = 0;
    int total = 0;  // unguarded on purpose: the main actor is the only guard
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                MainActor::perform([&] {
                    // fetch_add returns the count before the addition, so anything but 0 means
                    // that other work was still inside.
                    if (inside.fetch_add(1) != 0) ++overlaps;
                    ++total;
                    inside.fetch_sub(1);
                });
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(overlaps, 0);
    // 4 threads with 200 passes each make 800; overlapping increments could lose some and end
    // lower.
    EXPECT_EQ(total, 800);
}

TEST(MainActor, StopRunsTheWorkAlreadyQueued) {
    std::vector<int> order;
    {
        MainActorThread loop;
        MainActor::post([&] { order.push_back(1); });
        MainActor::post([&] { order.push_back(2); });
    }
    // The vector is declared outside the block because queued work may still write to it while the
    // loop is ending.
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(MainActor::isRunning());
}

TEST(MainActor, WithoutALoopWorkRunsOnTheCallingThreadOneAtATime) {
    // Stops at once if a loop is still running, as the expectations below hold only without one.
    ASSERT_FALSE(MainActor::isRunning());
    EXPECT_EQ(MainActor::perform([] { return std::this_thread::get_id(); }), std::this_thread::get_id());
    EXPECT_TRUE(MainActor::perform([] { return MainActor::isCurrent(); }));
    EXPECT_FALSE(MainActor::isCurrent());

    std::atomic<int> inside = 0;
    std::atomic<int> overlaps = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                MainActor::perform([&] {
                    if (inside.fetch_add(1) != 0) ++overlaps;
                    // Yielding in the middle of the work gives other threads a chance to enter, so
                    // a missing lock would be likelier to show.
                    std::this_thread::yield();
                    inside.fetch_sub(1);
                });
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(overlaps, 0);
}

}  // namespace
