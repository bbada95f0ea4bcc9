#include "platform/host/ChangeObservers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

TEST(ChangeObserversTest, AnEndedSubscriptionHearsNothingMore) {
    ChangeObservers observers;
    std::vector<std::uint64_t> first, second;
    auto a = observers.subscribe([&](std::uint64_t version) { first.push_back(version); });
    auto b = observers.subscribe([&](std::uint64_t version) { second.push_back(version); });
    observers.notify(1);
    a.reset();
    observers.notify(2);
    {
        // Moved, it is still one subscription, ended once.
        ChangeObservers::Subscription moved = std::move(b);
        observers.notify(3);
    }
    observers.notify(4);
    EXPECT_EQ(first, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(second, (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(ChangeObserversTest, EndingWaitsForTheCallUnderWayButNotForItsOwn) {
    ChangeObservers observers;
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, release = false;
    std::atomic<bool> returned{false};
    auto subscription = observers.subscribe([&](std::uint64_t) {
        std::unique_lock lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        returned = true;
    });
    std::thread notifier([&] { observers.notify(1); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return inside; }));
    }
    bool ended = false;
    std::thread ender([&] {
        subscription.reset();
        // The observer's call had returned by then: what it used may go now.
        EXPECT_TRUE(returned.load()) << "the subscription ended while its observer was still running";
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    });
    {
        // The observer is let go only once the end has had ample time to return early.
        std::unique_lock lock(mutex);
        EXPECT_FALSE(changed.wait_for(lock, 200ms, [&] { return ended; }));
    }
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    notifier.join();
    ender.join();
    EXPECT_TRUE(ended);

    // An observer that ends its own subscription is not waited for.
    ChangeObservers::Subscription self;
    int calls = 0;
    self = observers.subscribe([&](std::uint64_t) {
        ++calls;
        self.reset();
    });
    observers.notify(2);
    observers.notify(3);
    EXPECT_EQ(calls, 1);
}

}  // namespace
