/*
 * Draws the progress row at a chosen instant and checks its bar and its two time texts, both
 * playing and paused. While playing, the bar and the remaining time are timer ranges, so the tree
 * holds dates; while paused they are a plain fraction and a localizable text. The row sits inside
 * a reader that supplies the drawing instant, and the tests work on the tree below that wrapper.
 * The compact flag is expected to change the text size and nothing else checked here.
 */
#include "live_activity/ProgressRow.h"

#include "tests/live_activity_views/ActivityFixtures.h"
#include "tests/support/ViewQuery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using nlohmann::json;
using testing::ElementsAre;

namespace {

// The row as drawn at `instant`; the row reads the instant from the environment.
NodeQuery drawnRow(const PlaybackActivityAttributes::ContentState& state, bool compact,
                   Date instant = anchorT) {
    // The instant reaches the row through the dump options, not through a field, so the outermost
    // node is the reader and its child 0 is the stack with the bar and texts.
    const NodeQuery reader = query(ProgressRow{state, Palette(state.dark), compact}.body(), drawnAt(instant));
    EXPECT_EQ(reader.kind(), "EnvironmentReader");
    return reader.child(0);
}

std::string iso(Date date) {
    return date.iso8601();
}

TEST(ProgressRow, WhilePlayingTheBarAndTheCountdownMoveWithTheClock) {
    // Rate 1.5 from 1:30 of 30:00: position 0 was at T − 60 s and the end is at T + 1140 s.
    const auto state = activityState(/*playing=*/true, false, 90'000, 1'800'000, false, 1.5);
    // Drawing 10 s after the anchor separates the two ranges: the bar keeps its bounds around the
    // anchor, while the countdown starts at the drawing instant and has 1130 s left.
    const NodeQuery row = drawnRow(state, false, anchorT.addingTimeInterval(10));
    EXPECT_EQ(row.kind(), "VStack");
    EXPECT_EQ(row["alignment"], "center");
    EXPECT_EQ(row["spacing"], 3);

    const NodeQuery bar = row.child(0);
    EXPECT_EQ(bar["timer"], json({{"lower", iso(anchorT.addingTimeInterval(-60))},
                                  {"upper", iso(anchorT.addingTimeInterval(1140))},
                                  {"countsDown", false}}));
    EXPECT_THAT(bar.modifierKinds(), ElementsAre("progressViewStyle", "tint"));
    EXPECT_EQ(bar.modifier("progressViewStyle")["style"], "linear");
    EXPECT_EQ(bar.modifier("tint")["color"], lightAccent);

    const NodeQuery line = row.child(1);
    EXPECT_EQ(line.kind(), "HStack");
    EXPECT_EQ(line["alignment"], "center");
    EXPECT_TRUE(line["spacing"].is_null());
    EXPECT_EQ(line.child(0)["verbatim"], "1:30") << "the elapsed text stays at the anchor's position";
    EXPECT_TRUE(line.child(1)["minLength"].is_null());
    EXPECT_EQ(line.child(2)["timer"], json({{"lower", iso(anchorT.addingTimeInterval(10))},
                                            {"upper", iso(anchorT.addingTimeInterval(1140))},
                                            {"pauseTime", nullptr},
                                            {"countsDown", true},
                                            {"showsHours", true}}));
}

TEST(ProgressRow, WhilePausedTheBarAndTextsAreStatic) {
    struct Case {
        std::int64_t positionMs;
        std::int64_t durationMs;
        double value;
        const char* elapsed;
        const char* remaining;
    };
    // In the second case 3,700 s of 7,200 s leave 3,500 s, which is 58:20. In the third the
    // position is past the end: the fraction stops at 1, but the elapsed text goes on to 33:20.
    const Case cases[] = {
        {0, 1'800'000, 0, "0:00", "30:00"},
        {3'700'000, 7'200'000, 37.0 / 72, "1:01:40", "58:20"},
        {2'000'000, 1'800'000, 1, "33:20", "0:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        const NodeQuery row =
            drawnRow(activityState(/*playing=*/false, false, c.positionMs, c.durationMs), false);
        const NodeQuery bar = row.child(0);
        EXPECT_EQ(bar["value"], dumpNumber(c.value));
        EXPECT_EQ(bar["total"], 1);
        EXPECT_TRUE(bar["timer"].is_null());
        EXPECT_EQ(bar.modifier("progressViewStyle")["style"], "linear");

        const NodeQuery line = row.child(1);
        EXPECT_EQ(line.child(0)["verbatim"], c.elapsed);
        // The minus sign belongs to the key, so the argument is the bare time.
        EXPECT_EQ(line.child(2)["key"], "-%@");
        EXPECT_EQ(line.child(2)["arguments"], json::array({c.remaining}));
    }
}

TEST(ProgressRow, CompactChangesOnlyTheSizeOfTheTabularTimeTexts) {
    for (const bool playing : {true, false}) {
        for (const bool dark : {false, true}) {
            const auto state = activityState(playing, false, 90'000, 1'800'000, dark);
            for (const bool compact : {true, false}) {
                SCOPED_TRACE(std::string(playing ? "playing" : "paused") + (dark ? " dark" : " light") +
                             (compact ? " compact" : ""));
                const NodeQuery line = drawnRow(state, compact).child(1);
                // Index 1 is the spacer between the two texts, which has no font to check.
                for (const std::size_t index : {0u, 2u}) {
                    const NodeQuery text = line.child(index);
                    EXPECT_THAT(text.modifierKinds(), ElementsAre("font", "foregroundStyle"));
                    EXPECT_EQ(text.modifier("font")["size"], compact ? 10 : 11);
                    EXPECT_EQ(text.modifier("font")["weight"], "regular");
                    // Equal-width digits keep the countdown from shifting sideways as it ticks.
                    EXPECT_EQ(text.modifier("font")["monospacedDigit"], true);
                    EXPECT_EQ(text.modifier("foregroundStyle")["color"],
                              dark ? rgb(154, 168, 166) : rgb(102, 113, 111));
                }
                // The tint follows dark; running through playing and compact shows that neither of
                // them changes it.
                EXPECT_EQ(drawnRow(state, compact).child(0).modifier("tint")["color"],
                          dark ? darkAccent : lightAccent);
            }
        }
    }
}

}  // namespace
