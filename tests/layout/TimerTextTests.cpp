/*
 * Checks the text of a timer and the filled share of a progress view as functions of an instant
 * that the caller passes in, so no clock is involved. Ranges and instants are built as offsets
 * from one fixed start, which lets a row be read in plain seconds.
 */
#include "platform/layout/ProgressFraction.h"
#include "platform/layout/TimerText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

// The date itself does not matter, since the expectations depend only on distances from it.
const Date start = Date::fromTimeIntervalSinceReferenceDate(800'000'000);
Date after(double seconds) {
    return start.addingTimeInterval(seconds);
}

TEST(TimerText, ShowsTheTimeLeftOrElapsed) {
    struct Case {
        const char* name;
        TimerTextOptions options;
        double at;  // seconds after the range's start
        std::string expected;
    };
    // Counting down rounds up and counting up rounds down: at 10.6 of 1140 seconds 1129.4 are
    // left, shown as 1130, or 18:50, while 42.9 elapsed seconds show as 0:42. The pause row has
    // 100 - 40 = 60 seconds left although it is read at 90, where a running timer would show 0:10.
    // Instants outside the range are held to its ends.
    const std::vector<Case> cases = {
        {"minutes and seconds left", {.timerInterval = {start, after(1140)}}, 10, "18:50"},
        {"hours once an hour is left", {.timerInterval = {start, after(3723)}}, 0, "1:02:03"},
        {"exactly an hour", {.timerInterval = {start, after(3600)}}, 0, "1:00:00"},
        {"just under an hour", {.timerInterval = {start, after(3599)}}, 0, "59:59"},
        {"partial seconds round up", {.timerInterval = {start, after(1140)}}, 10.6, "18:50"},
        {"at the end", {.timerInterval = {start, after(60)}}, 60, "0:00"},
        {"past the end", {.timerInterval = {start, after(60)}}, 500, "0:00"},
        {"without hours the minutes run on",
         {.timerInterval = {start, after(3723)}, .showsHours = false},
         0,
         "62:03"},
        {"a pause time freezes the text",
         {.timerInterval = {start, after(100)}, .pauseTime = after(40)},
         90,
         "1:00"},
        {"counting up rounds down",
         {.timerInterval = {start, after(100)}, .countsDown = false},
         42.9,
         "0:42"},
        {"counting up stops at the range",
         {.timerInterval = {start, after(100)}, .countsDown = false},
         500,
         "1:40"},
        {"counting up before the start",
         {.timerInterval = {start, after(100)}, .countsDown = false},
         -5,
         "0:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(timerText(c.options, after(c.at)), c.expected) << c.name;
}

TEST(ProgressFraction, ValueAndTimerForms) {
    const auto value = [](double v, double total) {
        return ProgressViewElement{ProgressViewElement::Kind::value, {v, total}, {}};
    };
    // A length of zero or below gives an empty or inverted range, which the last two rows below
    // need.
    const auto timer = [](double length, bool countsDown) {
        return ProgressViewElement{
            ProgressViewElement::Kind::timer, {}, {{start, after(length)}, countsDown}};
    };
    struct Case {
        const char* name;
        ProgressViewElement progress;
        double at;
        double expected;
    };
    // Shares are held between 0 and 1. A zero total or a NaN value gives 0, whereas a timer range
    // without length gives 1, even when it counts down and would otherwise end at 0.
    const std::vector<Case> cases = {
        {"half", value(0.5, 1), 0, 0.5},
        {"over the total is full", value(3, 2), 0, 1},
        {"negative is empty", value(-1, 1), 0, 0},
        {"no total is empty", value(1, 0), 0, 0},
        {"no number is empty", value(std::nan(""), 1), 0, 0},
        {"elapsed share", timer(100, false), 25, 0.25},
        {"remaining share counting down", timer(100, true), 25, 0.75},
        {"before the range", timer(100, false), -10, 0},
        {"after the range", timer(100, false), 200, 1},
        {"an empty range is over", timer(0, false), 0, 1},
        {"an inverted range is over", timer(-50, true), 0, 1},
    };
    // NaN compares unequal to everything, so these rows also show that no NaN gets through.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(progressFraction(c.progress, after(c.at)), c.expected) << c.name;
}

}  // namespace
