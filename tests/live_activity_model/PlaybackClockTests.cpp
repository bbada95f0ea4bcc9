/*
 * Checks the arithmetic that turns a playback snapshot, a position, length and rate taken at an
 * anchor instant, into wall-clock ranges, a progress fraction and time texts. Audio time is
 * divided by the effective rate to lay out the ranges around the anchor, while the elapsed and
 * remaining texts stay in unscaled audio time. The edge cases pin the floors and clamps that keep
 * the displayed ranges at least a second long and the times from going below zero. Instants are
 * derived from one fixed anchor, so no result depends on the real clock.
 */
#include "live_activity/PlaybackClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

const Date anchorT = Date::fromTimeIntervalSinceReferenceDate(788'000'000);

ContentState state(std::int64_t positionMs, std::int64_t durationMs, double rate, bool playing = true) {
    return ContentState("标题", "播客", playing, false, positionMs, durationMs, rate, false, anchorT);
}

// Seconds from the anchor, for reading ranges at a glance.
double sinceAnchor(Date date) {
    return date.timeIntervalSince(anchorT);
}

// The 90 s of audio already played take 60 s of wall clock at rate 1.5, so playback began at −60;
// the other 1710 s take 1140 s. The elapsed text is the audio position, 1:30, not those 60 s.
TEST(PlaybackClock, WorkedExampleAtOneAndAHalfSpeed) {
    const ContentState s = state(90'000, 1'800'000, 1.5);
    EXPECT_EQ(effectiveRate(s), 1.5);
    EXPECT_DOUBLE_EQ(sinceAnchor(playbackStart(s)), -60);
    EXPECT_DOUBLE_EQ(sinceAnchor(playbackEnd(s)), 1140);
    EXPECT_EQ(barInterval(s), (DateInterval{playbackStart(s), playbackEnd(s)}));
    EXPECT_EQ(ringInterval(s), barInterval(s));

    const Date now = anchorT.addingTimeInterval(10);
    const DateInterval countdown = countdownInterval(s, now);
    EXPECT_EQ(countdown.lowerBound, now);
    EXPECT_DOUBLE_EQ(sinceAnchor(countdown.upperBound), 1140);
    // The timer text shows the range's length: 1130 s.
    EXPECT_EQ(timeText(static_cast<std::int64_t>(countdown.duration() * 1000)), "18:50");
    EXPECT_EQ(elapsedText(s), "1:30");
}

// Zero, negative and NaN rates become 0.5, so dividing by the rate stays finite. NaN needs its own
// case because ordered comparisons with it are false, so the result of a floor depends on how the
// comparison is written.
TEST(PlaybackClock, RateIsFlooredAtOneHalf) {
    const struct {
        double rate;
        double effective;
    } cases[] = {{0, 0.5},     {-2, 0.5}, {0.5, 0.5},
                 {0.51, 0.51}, {2, 2},    {std::numeric_limits<double>::quiet_NaN(), 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(effectiveRate(state(0, 1'800'000, c.rate)), c.effective);
    }
    // Twice the speed, half the wall-clock length.
    EXPECT_DOUBLE_EQ(ringInterval(state(0, 1'800'000, 2)).duration(), 900);
}

TEST(PlaybackClock, RangesKeepTheirOneSecondFloors) {
    // At the end while playing: the bar ends a second after the anchor, and the countdown lasts one second.
    const ContentState atEnd = state(1'800'000, 1'800'000, 1);
    EXPECT_NEAR(sinceAnchor(playbackEnd(atEnd)), 0, 1e-9);
    EXPECT_DOUBLE_EQ(sinceAnchor(barInterval(atEnd).upperBound), 1);
    // Past the end the countdown is the last second before the end, read as nothing left.
    for (const double past : {0.0, 1.0, 60.0, 3600.0}) {
        SCOPED_TRACE(past);
        const DateInterval countdown = countdownInterval(atEnd, anchorT.addingTimeInterval(past));
        EXPECT_EQ(countdown.upperBound, playbackEnd(atEnd));
        EXPECT_DOUBLE_EQ(countdown.duration(), 1);
    }
    // Less than a second before the end it still ends at the end.
    const ContentState nearEnd = state(1'799'600, 1'800'000, 1);
    // Only 0.4 s are left here, so the lower bound moves back to 0.6 s before the anchor instead
    // of the upper bound moving past the end.
    EXPECT_EQ(countdownInterval(nearEnd, anchorT),
              (DateInterval{playbackEnd(nearEnd).addingTimeInterval(-1), playbackEnd(nearEnd)}));

    // No length: the episode ends where it starts, and the ring still lasts one second.
    const ContentState noLength = state(0, 0, 1);
    EXPECT_EQ(playbackEnd(noLength), playbackStart(noLength));
    EXPECT_EQ(ringInterval(noLength).duration(), 1);
}

// Each output is limited on its own: at 2,000 s of 1,800 s the fraction stops at 1 and the
// remainder at 0, yet the elapsed text still reads 33:20. At −5 s the elapsed text shows 0:00
// while the remainder grows to 1,805 s, 30:05.
TEST(PlaybackClock, ProgressAndTextsWhilePaused) {
    const struct {
        std::int64_t positionMs, durationMs;
        double fraction;
        const char* elapsed;
        const char* remaining;
    } cases[] = {
        {0, 0, 0, "0:00", "-0:00"},
        {0, 1'800'000, 0, "0:00", "-30:00"},
        {3'700'000, 7'200'000, 3'700'000.0 / 7'200'000.0, "1:01:40", "-58:20"},
        {2'000'000, 1'800'000, 1, "33:20", "-0:00"},
        {-5'000, 1'800'000, 0, "0:00", "-30:05"},
        {500, -10, 0, "0:00", "-0:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.positionMs << " of " << c.durationMs);
        const ContentState s = state(c.positionMs, c.durationMs, 1, false);
        EXPECT_EQ(progressFraction(s), c.fraction);
        EXPECT_EQ(elapsedText(s), c.elapsed);
        EXPECT_EQ(remainingTextVerbatim(s), c.remaining);
    }
}

TEST(PlaybackClock, RemainingTextIsALocalizableKeyWithTheTimeAsArgument) {
    EXPECT_EQ(remainingText(state(0, 754'321, 1, false)), (LocalizedStringKey{"-%@", {"12:34"}}));
}

// The plain difference max − min doesn't fit in 64 bits, and signed overflow is undefined in C++,
// so the result is pinned to max; the reverse difference is limited to 0.
TEST(PlaybackClock, RemainingTimeSaturatesInsteadOfOverflowing) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(remainingMs(state(min, max, 1, false)), max);
    EXPECT_EQ(remainingMs(state(-1, max, 1, false)), max);
    EXPECT_EQ(remainingMs(state(max, min, 1, false)), 0);
    EXPECT_EQ(remainingTextVerbatim(state(min, max, 1, false)), "-2562047788015:12:55");
}

// Milliseconds are cut, not rounded, so 59,999 stays at 0:59. The hours field appears at exactly
// 3,600,000 ms and has no upper limit.
TEST(TimeText, MinutesBelowAnHourHoursFromThen) {
    const struct {
        std::int64_t ms;
        const char* text;
    } cases[] = {
        {0, "0:00"},
        {999, "0:00"},
        {59'999, "0:59"},
        {61'000, "1:01"},
        {754'321, "12:34"},
        {3'599'999, "59:59"},
        {3'600'000, "1:00:00"},
        {5'025'000, "1:23:45"},
        {36'000'000, "10:00:00"},
        {-5, "0:00"},
        {std::numeric_limits<std::int64_t>::min(), "0:00"},
        {std::numeric_limits<std::int64_t>::max(), "2562047788015:12:55"},
    };
    for (const auto& c : cases) EXPECT_EQ(timeText(c.ms), c.text) << c.ms;
}

}  // namespace
