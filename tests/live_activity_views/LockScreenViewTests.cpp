/*
 * Renders the lock-screen view for fixed states and compares its node tree with the expected
 * layout, colours and button commands. The tree has a header row with a symbol tile, titles and
 * three controls, and below it, depending on the state, a live badge, a progress row or nothing.
 * Live picks the tile symbol and takes part in choosing the second row, dark picks the colours,
 * and playing picks the middle button's symbol. Many nodes are reached by child index, so moving a
 * child in the view means updating the paths here.
 */
#include "live_activity/LockScreenView.h"

#include "tests/live_activity_views/ActivityFixtures.h"
#include "tests/support/ViewQuery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using nlohmann::json;
using testing::ElementsAre;

namespace {

// The drawing instant is the anchor, because the progress row inside reads the date from its
// environment and its countdown has to be fixed.
NodeQuery lockScreen(const PlaybackActivityAttributes::ContentState& state) {
    return query(LockScreenView{state}.body(), drawnAt(anchorT));
}

TEST(LockScreenView, HeaderRowAboveTheSecondRowPaddedBy14) {
    const NodeQuery view = lockScreen(activityState());
    EXPECT_EQ(view.kind(), "VStack");
    EXPECT_EQ(view["alignment"], "leading");
    EXPECT_EQ(view["spacing"], 10);
    // A single entry also rules out further modifiers here; the tints and the link are put around
    // this view by PlaybackLiveActivity.
    EXPECT_THAT(view.modifierKinds(), ElementsAre("padding"));
    for (const char* edge : {"top", "leading", "bottom", "trailing"})
        EXPECT_EQ(view.modifier("padding")[edge], 14);

    const NodeQuery header = view.child(0);
    EXPECT_EQ(header.kind(), "HStack");
    EXPECT_EQ(header["alignment"], "center");
    EXPECT_EQ(header["spacing"], 12);
    std::vector<std::string> kinds;
    for (const NodeQuery& child : header.children()) kinds.push_back(child.kind());
    EXPECT_THAT(kinds, ElementsAre("ZStack", "VStack", "Spacer", "Button", "Button", "Button"));
    EXPECT_EQ(header.child(2)["minLength"], 8);

    const NodeQuery titles = header.child(1);
    EXPECT_EQ(titles["alignment"], "leading");
    EXPECT_EQ(titles["spacing"], 2);
    const NodeQuery title = titles.child(0);
    EXPECT_EQ(title["verbatim"], "第 12 期：夜航船上的灯");
    EXPECT_EQ(title.modifier("font")["size"], 15);
    EXPECT_EQ(title.modifier("font")["weight"], "semibold");
    EXPECT_EQ(title.modifier("foregroundStyle")["color"], rgb(27, 36, 38));
    EXPECT_EQ(title.modifier("lineLimit")["lines"], 1);
    const NodeQuery podcast = titles.child(1);
    EXPECT_EQ(podcast["verbatim"], "慢车电台");
    EXPECT_EQ(podcast.modifier("font")["size"], 11);
    EXPECT_EQ(podcast.modifier("foregroundStyle")["color"], rgb(102, 113, 111));
    EXPECT_EQ(podcast.modifier("lineLimit")["lines"], 1);
}

// Symbol and colour vary separately: live picks the symbol, while dark picks the accent and the
// strength of the square behind it, 0.22 against 0.16.
TEST(LockScreenView, TileSymbolAndOpacityFollowLiveAndDark) {
    struct Case {
        bool live;
        bool dark;
        const char* symbol;
        double opacity;
        json accent;
    };
    const Case cases[] = {
        {true, true, "dot.radiowaves.left.and.right", 0.22, darkAccent},
        {false, true, "waveform", 0.22, darkAccent},
        {true, false, "dot.radiowaves.left.and.right", 0.16, lightAccent},
        {false, false, "waveform", 0.16, lightAccent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + (c.dark ? " dark" : " light"));
        const NodeQuery tile =
            lockScreen(activityState(true, c.live, 90'000, 3'600'000, c.dark)).child(0).child(0);
        EXPECT_EQ(tile["alignment"], "center");
        EXPECT_EQ(tile.modifier("frame")["width"], 44);
        EXPECT_EQ(tile.modifier("frame")["height"], 44);
        const NodeQuery square = tile.child(0);
        EXPECT_EQ(square["shape"],
                  json({{"type", "roundedRectangle"}, {"cornerSize", {8, 8}}, {"style", "continuous"}}));
        // The square uses the accent's own red, green and blue with just the opacity replaced, so
        // the expected colour is built from it. For the light scheme that is 63, 138, 124 at 0.16.
        json faint = c.accent;
        faint["opacity"] = c.opacity;
        EXPECT_EQ(square["fill"], faint);
        const NodeQuery symbol = tile.child(1);
        EXPECT_EQ(symbol["systemName"], c.symbol);
        EXPECT_EQ(symbol.modifier("font")["size"], 18);
        EXPECT_EQ(symbol.modifier("font")["weight"], "semibold");
        EXPECT_EQ(symbol.modifier("foregroundStyle")["color"], c.accent);
    }
}

// Live is decided before length, so a live state with 3,600,000 ms still gets the badge. Otherwise
// a length above 0 gets the progress row, down to 1 ms, and both 0 and −5 get nothing.
TEST(LockScreenView, SecondRowIsTheLiveRowTheProgressRowOrNothing) {
    enum class Second { liveRow, progressRow, nothing };
    struct Case {
        bool live;
        std::int64_t durationMs;
        Second second;
    };
    const Case cases[] = {
        {true, 3'600'000, Second::liveRow},      {true, 0, Second::liveRow},  {false, 1, Second::progressRow},
        {false, 1'800'000, Second::progressRow}, {false, 0, Second::nothing}, {false, -5, Second::nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("live " + std::to_string(c.live) + " duration " + std::to_string(c.durationMs));
        const NodeQuery view = lockScreen(activityState(true, c.live, 0, c.durationMs));
        // With nothing to show, the stack holds the header alone; the second row is left out of
        // the tree rather than replaced by a placeholder node.
        EXPECT_EQ(view.children().size(), c.second == Second::nothing ? 1u : 2u);
        EXPECT_EQ(view.allNodes(hasText("直播")).size(), c.second == Second::liveRow ? 1u : 0u);
        EXPECT_EQ(view.allNodes(hasKind("ProgressView")).size(), c.second == Second::progressRow ? 1u : 0u);
        if (c.second == Second::progressRow) {
            // The path is reader, row, line of texts, elapsed text. Its size tells the variants
            // apart: 11 points here, 10 in the compact row on the Dynamic Island.
            EXPECT_EQ(view.child(1).child(0).child(1).child(0).modifier("font")["size"], 11)
                << "full-size row";
        }
    }
}

TEST(LockScreenView, LiveRowIsTheBadgeInAccent) {
    const NodeQuery row = lockScreen(activityState(true, true, 0, 0, true)).child(1);
    EXPECT_EQ(row.kind(), "HStack");
    EXPECT_EQ(row["alignment"], "center");
    EXPECT_EQ(row["spacing"], 6);
    EXPECT_EQ(row.modifier("foregroundStyle")["color"], darkAccent);
    const NodeQuery symbol = row.child(0);
    EXPECT_EQ(symbol["systemName"], "dot.radiowaves.left.and.right");
    EXPECT_EQ(symbol.modifier("font")["size"], 11);
    EXPECT_EQ(symbol.modifier("font")["weight"], "semibold");
    const NodeQuery text = row.child(1);
    // The badge is a localizable key with a comment for translators, unlike the titles, which are
    // dumped as verbatim text.
    EXPECT_EQ(text["key"], "直播");
    EXPECT_EQ(text["comment"], "直播流没有时间轴");
    EXPECT_EQ(text.modifier("font")["size"], 11);
    EXPECT_EQ(text.modifier("font")["weight"], "medium");
    EXPECT_EQ(row.child(2).kind(), "Spacer");
    EXPECT_TRUE(row.child(2)["minLength"].is_null());
}

// Each combination of playing and live offers the same three commands. The toggle alone changes
// its symbol, and it alone has a disc and a 30-point side; the live flag changes nothing checked
// here.
TEST(LockScreenView, ButtonsSendTheirCommandsThroughTheLiveActivityIntent) {
    struct Case {
        const char* command;
        const char* symbolPlaying;
        const char* symbolPaused;
        double side;
        bool disc;
    };
    const Case cases[] = {
        {"previous", "backward.fill", "backward.fill", 28, false},
        {"toggle", "pause.fill", "play.fill", 30, true},
        {"next", "forward.fill", "forward.fill", 28, false},
    };
    for (const bool playing : {true, false}) {
        for (const bool live : {false, true}) {
            const NodeQuery header = lockScreen(activityState(playing, live)).child(0);
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.command) + (playing ? " playing" : " paused") +
                             (live ? " live" : ""));
                // Buttons are found by the command they send rather than by index, so their place
                // in the row is left to the header test above.
                const NodeQuery button = header.onlyNode(hasIntentCommand(c.command));
                EXPECT_EQ(button["intent"]["type"], "TovanaLiveActivityControlIntent");
                EXPECT_EQ(button.modifier("buttonStyle")["style"], "plain");
                const NodeQuery label = button.child(0);
                EXPECT_EQ(label["systemName"], playing ? c.symbolPlaying : c.symbolPaused);
                EXPECT_EQ(label.modifier("font")["size"], 15);
                EXPECT_EQ(label.modifier("font")["weight"], "semibold");
                EXPECT_EQ(label.modifier("frame")["width"], c.side);
                EXPECT_EQ(label.modifier("frame")["height"], c.side);
                if (c.disc) {
                    EXPECT_THAT(label.modifierKinds(),
                                ElementsAre("font", "foregroundStyle", "frame", "background"));
                    EXPECT_EQ(label.modifier("foregroundStyle")["color"], rgb(255, 255, 255));
                    EXPECT_EQ(label.modifierContent("background")["shape"]["type"], "circle");
                    EXPECT_EQ(label.modifierContent("background")["fill"], lightAccent);
                } else {
                    // The exact list also rules out a background, so previous and next are bare
                    // glyphs in the title's text colour.
                    EXPECT_THAT(label.modifierKinds(), ElementsAre("font", "foregroundStyle", "frame"));
                    EXPECT_EQ(label.modifier("foregroundStyle")["color"], rgb(27, 36, 38));
                }
            }
        }
    }
}

}  // namespace
