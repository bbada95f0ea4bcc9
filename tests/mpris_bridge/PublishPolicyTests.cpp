/*
 * Checks the decisions on when to publish: whether a widget state is worth writing, whether the
 * lock screen's activity needs an update, and how long to wait before a paused player's position
 * is read again. The first two compare what went out last with what would go out now, and the
 * third depends on the length of the pause alone. Times are passed in as offsets from T, so limits
 * such as 59 against 60 seconds are tested exactly.
 */
#include "apps/mpris_bridge/PublishPolicy.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using ContentState = PlaybackActivityAttributes::ContentState;
const Date T = Date::fromTimeIntervalSinceReferenceDate(800'000'000);

// Stands for the state last written, at T. Cases alter a copy of it, so whatever a case leaves
// alone counts as unchanged.
WidgetState written() {
    WidgetState state;
    state.id = "/1";
    state.title = "Moss";
    state.time = "1:00 / 10:00";
    state.percent = 10;
    state.hasProgress = true;
    state.playing = true;
    state.empty = false;
    return state;
}

TEST(PublishPolicy, WidgetIsWrittenOnWhatAUserNoticesAndOtherwiseOnceAMinute) {
    struct Case {
        const char* name;
        void (*change)(WidgetState&);
        bool seeked;
        double secondsLater;
        bool writes;
    };
    // What plain playing does to a state: 1:30 of 10:00 is 15 percent, and nothing else differs.
    // The same change is used four times, so the age of the last write and the seek flag alone
    // decide the result.
    const auto clockMoved = [](WidgetState& s) {
        s.time = "1:30 / 10:00";
        s.percent = 15;
    };
    // The minute is a limit on clock changes, not a heartbeat: an unchanged state is not written
    // even after 120 s. Changes a user notices do not wait for it and go out after 1 s.
    const Case cases[] = {
        {"nothing changed", [](WidgetState&) {}, false, 120, false},
        {"the clock moved, within the minute", clockMoved, false, 59, false},
        {"the clock moved, a minute on", clockMoved, false, 60, true},
        {"a seek", clockMoved, true, 1, true},
        {"paused", [](WidgetState& s) { s.playing = false; }, false, 1, true},
        {"another track", [](WidgetState& s) { s.id = "/2"; }, false, 1, true},
        {"a cover", [](WidgetState& s) { s.art = "widget_art.jpg"; }, false, 1, true},
        {"a new title", [](WidgetState& s) { s.title = "Rain"; }, false, 1, true},
    };
    for (const Case& c : cases) {
        WidgetState next = written();
        c.change(next);
        EXPECT_EQ(PublishPolicy::widgetNeedsWrite(written(), T, next, c.seeked,
                                                  T.addingTimeInterval(c.secondsLater)),
                  c.writes)
            << c.name;
    }
    // With nothing written before, the state goes out even though no time has passed and it equals
    // what a write would have held.
    EXPECT_TRUE(PublishPolicy::widgetNeedsWrite(std::nullopt, T, written(), false, T));

    // Paused, the time moves only when someone moves it: at once, seek signal or not.
    WidgetState paused = written();
    paused.playing = false;
    WidgetState moved = paused;
    moved.time = "5:00 / 10:00";
    EXPECT_TRUE(PublishPolicy::widgetNeedsWrite(paused, T, moved, false, T.addingTimeInterval(1)));
    EXPECT_FALSE(PublishPolicy::widgetNeedsWrite(paused, T, paused, false, T.addingTimeInterval(600)));
}

TEST(PublishPolicy, ActivityIsUpdatedOnlyWhenItsClockWouldGoWrong) {
    const ContentState sent("Moss", "Forest", true, false, 60'000, 600'000, 1.5, false, T);
    // Makes the state a later reading would give: the same track and rate, with a new anchor and
    // position. From 60'000 ms at 1.5×, the position expected after 10 s is 60'000 + 10 × 1'500 =
    // 75'000 ms.
    const auto later = [&](double seconds, std::int64_t positionMs) {
        ContentState next = sent;
        next.anchor = T.addingTimeInterval(seconds);
        next.positionMs = positionMs;
        return next;
    };
    // 10 s at 1.5× is 15 s on: what the lock screen counts anyway.
    EXPECT_FALSE(PublishPolicy::activityNeedsUpdate(sent, later(10, 75'000), false));
    // Half a second either way is within what the clock is allowed; more is corrected.
    EXPECT_FALSE(PublishPolicy::activityNeedsUpdate(sent, later(10, 75'500), false));
    EXPECT_FALSE(PublishPolicy::activityNeedsUpdate(sent, later(10, 74'500), false));
    EXPECT_TRUE(PublishPolicy::activityNeedsUpdate(sent, later(10, 75'600), false));
    EXPECT_TRUE(PublishPolicy::activityNeedsUpdate(sent, later(10, 74'400), false));
    // A jump the player did not announce, and one it did.
    EXPECT_TRUE(PublishPolicy::activityNeedsUpdate(sent, later(10, 200'000), false));
    // The position is just what the clock predicts, so the announced seek alone forces the update.
    EXPECT_TRUE(PublishPolicy::activityNeedsUpdate(sent, later(10, 75'000), true));

    // Position and anchor agree with the running clock, so it is the change to paused that must
    // count.
    ContentState paused = later(10, 75'000);
    paused.playing = false;
    EXPECT_TRUE(PublishPolicy::activityNeedsUpdate(sent, paused, false));
    ContentState stillPaused = paused;
    // While paused the clock stands still, so a later anchor with the same position changes
    // nothing on the screen. Predicting on from the anchor here would cause an update at every
    // read.
    stillPaused.anchor = T.addingTimeInterval(300);
    EXPECT_FALSE(PublishPolicy::activityNeedsUpdate(paused, stillPaused, false));
    ContentState faster = later(10, 75'000);
    // Right at this moment, but the clock would drift from here on at the old 1.5×.
    faster.rate = 2;
    EXPECT_TRUE(PublishPolicy::activityNeedsUpdate(sent, faster, false));
    EXPECT_TRUE(PublishPolicy::activityNeedsUpdate(std::nullopt, sent, false));
}

// Paused, the position is read 2, 10, 42 and 170 s into the pause, and then no more.
TEST(PublishPolicy, PausedReadsComeLessOftenAsThePauseGoesOnAndEndAfterFiveMinutes) {
    struct Case {
        double pausedFor;
        // Seconds still to wait, counted from pausedFor and not from the start of the pause; empty
        // when no read follows.
        std::optional<double> due;
    };
    // The gaps grow fourfold: 2, 8, 32 and 128 s. At 5 s the next read is the one at 10, so 5
    // remain; at 100 s it is the one at 170, so 70 remain. A read at 1.9 s counts as the one meant
    // for 2, or another would follow 0.1 s later. The next gap would end at 682 s, beyond the five
    // minutes.
    for (const Case& c : std::vector<Case>{{0, 2},
                                           {1.9, 8.1},  // the first read, come a little early
                                           {2, 8},
                                           {5, 5},
                                           {10, 32},
                                           {42, 128},
                                           {100, 70},
                                           {170, std::nullopt},
                                           {299, std::nullopt},
                                           {3600, std::nullopt}}) {
        SCOPED_TRACE(c.pausedFor);
        const std::optional<double> due = PublishPolicy::pausedReadDue(c.pausedFor);
        // Has to stop the test on a mismatch, since the comparison below reads both values.
        ASSERT_EQ(due.has_value(), c.due.has_value());
        if (due) {
            EXPECT_NEAR(*due, *c.due, 1e-9);
        }
    }
}

}  // namespace
