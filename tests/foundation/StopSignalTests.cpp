/*
 * Checks StopSignal within the process, through request(), and from outside, by sending SIGTERM to
 * a second run of this same test program. The environment variable tells that child run from an
 * ordinary one, in which the hanging test is skipped.
 */
#include "platform/foundation/StopSignal.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

namespace {

TEST(StopSignalTest, ARequestWakesTheWaitersAndCallsEveryActionOnce) {
    StopSignal stop;
    std::atomic<int> early{0}, late{0};
    stop.onStop([&] { ++early; });
    EXPECT_FALSE(stop.waitFor(20ms));
    EXPECT_FALSE(stop.requested());

    std::thread waiter([&] { stop.wait(); });
    stop.request();
    stop.request();
    waiter.join();
    EXPECT_TRUE(stop.requested());
    EXPECT_TRUE(stop.waitFor(0ms));
    // Zero, because the stop came from request() and not from a signal.
    EXPECT_EQ(stop.signal(), 0);
    EXPECT_EQ(early.load(), 1);
    // An action added after the request runs at once.
    stop.onStop([&] { ++late; });
    EXPECT_EQ(late.load(), 1);
}

// Run as a child of the test below: a program whose main thread hangs in a read that
// never returns, as on a stuck file system.
TEST(StopSignalChild, HangsInARead) {
    if (!std::getenv("TOVANA_STOP_SIGNAL_CHILD"))
        GTEST_SKIP() << "run by ProgramHangingInAReadEndsSoonAfterSigterm";
    StopSignal::install();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Printed after install() and flushed, since the parent sends SIGTERM as soon as it reads this
    // line.
    std::printf("ready\n");
    std::fflush(stdout);
    char byte;
    // The write end stays open in this process, so the read gets neither data nor an end of file.
    [[maybe_unused]] auto n = ::read(fds[0], &byte, 1);
}

TEST(StopSignalTest, AProgramHangingInAReadEndsSoonAfterSigterm) {
    char self[PATH_MAX] = {};
    // readlink adds no terminator; the zeroed array and the byte held back provide it.
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    ChildProcess child(self, {"--gtest_filter=StopSignalChild.HangsInARead"}, {"TOVANA_STOP_SIGNAL_CHILD=1"});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.readLineStarting("ready", 10s));
    const auto sent = std::chrono::steady_clock::now();
    // The wait is longer than the grace, so a late exit is still measured below.
    const std::optional<int> status = child.stop(SIGTERM, StopSignal::exitGrace + 5s);
    const auto took = std::chrono::steady_clock::now() - sent;
    ASSERT_TRUE(status) << "still running long after SIGTERM";
    // 128 + 15 = 143 for SIGTERM.
    EXPECT_EQ(*status, 128 + SIGTERM);
    EXPECT_LT(took, StopSignal::exitGrace + 500ms);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(took, 1s);
#endif
}

}  // namespace
