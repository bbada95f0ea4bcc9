// The Live Activity at and past the end of a playing episode, laid out by the host at
// the instant of each frame: the countdown stops at 0:00 and the bar and the ring stay
// as the end left them.

#include "tests/surfaces/SurfaceTesting.h"

#include "platform/layout/ProgressFraction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The timer texts and progress views of a presentation laid out at an instant.
struct Timed {
    std::vector<std::string> timerTexts;
    std::vector<double> fractions;
};

Timed timedOf(SurfaceKind kind, const JSON& state, Date instant) {
    const LaidOutSurface surface = RealSurfaces::shared().activity(kind, state, fixedMeasurer(), instant);
    Timed timed;
    for (const LayoutNode* node : findAll(surface, [](const LayoutNode& node) {
             const auto* text = contentOf<TextElement>(node);
             return text && text->kind == TextElement::Kind::timer;
         }))
        timed.timerTexts.push_back(node->text);
    for (const LayoutNode* node : findAll(
             surface, [](const LayoutNode& node) { return contentOf<ProgressViewElement>(node) != nullptr; }))
        timed.fractions.push_back(progressFraction(*contentOf<ProgressViewElement>(*node), instant));
    return timed;
}

TEST(Countdown, StopsAtZeroPastTheEndWhileTheBarAndTheRingStayAsTheEndLeftThem) {
    // A minute-long episode playing from its start at 10:00:00: it ends at 10:01:00.
    JSON state = activityState();
    state["playing"] = true;
    state["positionMs"] = 0;
    state["durationMs"] = 60'000;
    const Date end = sampleInstant().addingTimeInterval(-10 + 60);

    const struct {
        SurfaceKind kind;
        std::size_t timers;
        double fraction;  // the lock screen's bar fills up; the island's ring runs down
    } presentations[] = {
        {SurfaceKind::lockScreen, 1, 1},
        {SurfaceKind::dynamicIslandExpanded, 1, 1},
        {SurfaceKind::dynamicIslandCompactTrailing, 0, 0},
    };
    for (const auto& presentation : presentations) {
        for (const double past : {0.0, 1.0, 60.0, 3600.0}) {
            SCOPED_TRACE(std::string(surfaceKindName(presentation.kind)) + " " + std::to_string(past) +
                         " s past the end");
            const Timed timed = timedOf(presentation.kind, state, end.addingTimeInterval(past));
            EXPECT_EQ(timed.timerTexts, std::vector<std::string>(presentation.timers, "0:00"));
            ASSERT_EQ(timed.fractions.size(), 1u);
            EXPECT_EQ(timed.fractions.front(), presentation.fraction);
        }
    }
    // A second before the end the countdown still reads 0:01.
    EXPECT_EQ(timedOf(SurfaceKind::lockScreen, state, end.addingTimeInterval(-1)).timerTexts,
              std::vector<std::string>{"0:01"});
}

}  // namespace
