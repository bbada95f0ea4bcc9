/*
 * Checks that an alarm makes its descriptor readable when its wall-clock instant comes, and stays
 * quiet once taken or cleared.
 */
#include "platform/host/WallClockAlarm.h"

#include <gtest/gtest.h>

#include <poll.h>

namespace {

// Polls without reading, so the ring is still there for take(). With 0 milliseconds it looks at
// this moment only.
bool ringsWithin(const WallClockAlarm& alarm, int milliseconds) {
    pollfd ready{alarm.fd(), POLLIN, 0};
    return ::poll(&ready, 1, milliseconds) == 1;
}

TEST(WallClockAlarm, RingsOnceAtItsInstantAndNotWhenCleared) {
    Expected<WallClockAlarm> made = WallClockAlarm::make();
    ASSERT_TRUE(made) << made.error().message;
    WallClockAlarm& alarm = *made;
    EXPECT_FALSE(ringsWithin(alarm, 0)) << "a new alarm waits for nothing but a change of the clock";

    alarm.set(Date::now().addingTimeInterval(0.05));
    ASSERT_TRUE(ringsWithin(alarm, 5000));
    EXPECT_TRUE(alarm.take()) << "the instant came";
    EXPECT_FALSE(ringsWithin(alarm, 0)) << "taken, it rings no more";

    alarm.set(Date::now().addingTimeInterval(-60));
    EXPECT_TRUE(ringsWithin(alarm, 5000)) << "an instant past rings at once";
    EXPECT_TRUE(alarm.take());

    alarm.set(Date::now().addingTimeInterval(0.05));
    alarm.clear();
    // 300 ms is well past the 50 ms instant, so an alarm still set would have rung by now.
    EXPECT_FALSE(ringsWithin(alarm, 300)) << "cleared, the instant does not ring";

    alarm.set(Date::fromTimeIntervalSince1970(1e300));
    EXPECT_FALSE(ringsWithin(alarm, 0)) << "an instant beyond any is no instant";
}

}  // namespace
