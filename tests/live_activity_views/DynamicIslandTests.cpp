/*
 * Builds the Dynamic Island for a range of playback states and checks the view tree of each
 * presentation: expanded regions, compact sides and minimal. A state goes through contextOf into
 * playbackDynamicIsland, and the resulting views are dumped to nodes that can be queried by child
 * index, modifier or content. Expanded regions are looked up by position and drawn at the anchor
 * instant, so the time-dependent progress row has a fixed clock. Several modifier lists are
 * compared exactly, so a change in modifier order shows up here even if the island looks the same.
 */
#include "live_activity/PlaybackDynamicIsland.h"

#include "live_activity/Palette.h"
#include "live_activity/PlaybackClock.h"
#include "tests/live_activity_views/ActivityFixtures.h"
#include "tests/support/ViewQuery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using nlohmann::json;
using testing::ElementsAre;

namespace {

using Position = DynamicIslandExpandedRegionPosition;

// Takes the first region whose position matches. A missing one is recorded with ADD_FAILURE, which
// doesn't stop the test, so the function still has to return something: a query on null.
NodeQuery regionContent(const DynamicIsland& island, Position position) {
    for (const DynamicIslandExpandedRegion& region : island.expandedRegions())
        if (region.position == position) return query(region.content, drawnAt(anchorT));
    ADD_FAILURE() << "no expanded region at position " << static_cast<int>(position);
    return NodeQuery(nullptr);
}

// Images are identified by symbol name and other views by kind, so one table column can expect
// either "pause.fill" or "ProgressView".
std::string symbolOf(const NodeQuery& view) {
    return view.kind() == "Image" ? view["systemName"].get<std::string>() : view.kind();
}

// What the island shows for each kind of state, piece by piece.
TEST(DynamicIsland, EachPieceShowsTheSymbolOrViewOfItsState) {
    struct Case {
        const char* name;
        bool playing;
        bool live;
        std::int64_t durationMs;
        const char* expandedTile;
        const char* expandedButton;
        const char* bottom;  // "liveRow", "progressRow" or "EmptyView"
        const char* compactLeading;
        const char* compactTrailing;  // a symbol, or "ProgressView" for the ring
        const char* minimal;
    };
    // The ring needs a state that is playing, not live and longer than 0; 1 ms is enough.
    // Otherwise the compact trailing side shows the action symbol, pause while playing and play
    // while paused. Live wins over length: 3,600,000 ms still gives the live row. The minimal view
    // shows the waveform while playing, also for a live stream, and the play symbol when paused.
    const Case cases[] = {
        {"playing with a length", true, false, 1'800'000, "waveform", "pause.fill", "progressRow", "waveform",
         "ProgressView", "waveform"},
        {"paused with a length", false, false, 1'800'000, "waveform", "play.fill", "progressRow", "waveform",
         "play.fill", "play.fill"},
        {"playing live", true, true, 3'600'000, "dot.radiowaves.left.and.right", "pause.fill", "liveRow",
         "dot.radiowaves.left.and.right", "pause.fill", "waveform"},
        {"paused live", false, true, 0, "dot.radiowaves.left.and.right", "play.fill", "liveRow",
         "dot.radiowaves.left.and.right", "play.fill", "play.fill"},
        {"playing without a length", true, false, 0, "waveform", "pause.fill", "EmptyView", "waveform",
         "pause.fill", "waveform"},
        {"playing with a length of 1 ms", true, false, 1, "waveform", "pause.fill", "progressRow", "waveform",
         "ProgressView", "waveform"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DynamicIsland island =
            playbackDynamicIsland(contextOf(activityState(c.playing, c.live, 0, c.durationMs)));

        EXPECT_EQ(regionContent(island, Position::leading).child(1)["systemName"], c.expandedTile);
        EXPECT_EQ(regionContent(island, Position::trailing).child(0)["systemName"], c.expandedButton);
        const NodeQuery bottom = regionContent(island, Position::bottom);
        // The live text is looked for first, then a progress bar anywhere in the region, and a
        // region with neither is named by its own root kind. For a state that is not live and has
        // no length, that is EmptyView.
        const std::string bottomKind = !bottom.allNodes(hasText("直播")).empty()           ? "liveRow"
                                       : !bottom.allNodes(hasKind("ProgressView")).empty() ? "progressRow"
                                                                                           : bottom.kind();
        EXPECT_EQ(bottomKind, c.bottom);

        const NodeQuery leading = query(island.compactLeading());
        EXPECT_EQ(symbolOf(leading), c.compactLeading);
        EXPECT_EQ(leading.modifier("font")["size"], 14);
        EXPECT_EQ(leading.modifier("font")["weight"], "semibold");
        EXPECT_EQ(leading.modifier("padding")["leading"], 2);

        const NodeQuery trailing = query(island.compactTrailing());
        EXPECT_EQ(symbolOf(trailing), c.compactTrailing);
        // The ring carries neither a font nor a foreground style, so these checks apply to the
        // symbol form alone.
        if (trailing.kind() == "Image") {
            EXPECT_EQ(trailing.modifier("font")["size"], 13);
            EXPECT_EQ(trailing.modifier("font")["weight"], "bold");
            EXPECT_EQ(trailing.modifier("foregroundStyle")["color"], lightAccent);
        }

        const NodeQuery minimal = query(island.minimal());
        EXPECT_EQ(symbolOf(minimal), c.minimal);
        EXPECT_EQ(minimal.modifier("font")["size"], 13);
        EXPECT_EQ(minimal.modifier("font")["weight"], "semibold");
        EXPECT_EQ(minimal.modifier("foregroundStyle")["color"], lightAccent);
    }
}

TEST(DynamicIsland, ExpandedRegionsComeInOrderAtDefaultPriority) {
    const DynamicIsland island = playbackDynamicIsland(contextOf(activityState()));
    std::vector<Position> positions;
    for (const DynamicIslandExpandedRegion& region : island.expandedRegions()) {
        positions.push_back(region.position);
        EXPECT_EQ(region.priority, 0);
    }
    // ElementsAre compares order and count, so an added, missing or moved region fails here.
    EXPECT_THAT(positions,
                ElementsAre(Position::leading, Position::trailing, Position::center, Position::bottom));

    const NodeQuery tile = regionContent(island, Position::leading);
    EXPECT_EQ(tile.modifier("frame")["width"], 44);
    EXPECT_EQ(tile.modifier("padding")["leading"], 2);
    EXPECT_EQ(tile.modifier("padding")["top"], 0);

    const NodeQuery titles = regionContent(island, Position::center);
    EXPECT_EQ(titles["alignment"], "leading");
    EXPECT_EQ(titles["spacing"], 1);
    EXPECT_THAT(titles.modifierKinds(), ElementsAre("flexFrame", "padding"));
    EXPECT_EQ(titles.modifier("flexFrame")["maxWidth"], "infinity");
    EXPECT_EQ(titles.modifier("flexFrame")["alignment"], "leading");
    EXPECT_EQ(titles.modifier("padding")["leading"], 4);
    EXPECT_EQ(titles.child(0).modifier("font")["size"], 14);
    EXPECT_EQ(titles.child(0).modifier("font")["weight"], "semibold");
    EXPECT_EQ(titles.child(1).modifier("font")["size"], 11);

    // The bottom row is the compact progress row, with 10-point time texts.
    EXPECT_EQ(regionContent(island, Position::bottom).child(0).child(1).child(0).modifier("font")["size"],
              10);
}

TEST(DynamicIsland, ExpandedButtonTogglesOnAnAccentDisc) {
    struct Case {
        bool dark;
        json disc;
        json glyph;
    };
    for (const Case& c :
         {Case{true, darkAccent, rgb(16, 24, 26)}, Case{false, lightAccent, rgb(255, 255, 255)}}) {
        for (const bool playing : {true, false}) {
            SCOPED_TRACE(std::string(c.dark ? "dark" : "light") + (playing ? " playing" : " paused"));
            const DynamicIsland island =
                playbackDynamicIsland(contextOf(activityState(playing, false, 0, 1'800'000, c.dark)));
            const NodeQuery button = regionContent(island, Position::trailing);
            EXPECT_EQ(button["intent"], json({{"type", "TovanaLiveActivityControlIntent"},
                                              {"parameters", {{"command", "toggle"}}}}));
            EXPECT_EQ(button.modifier("buttonStyle")["style"], "plain");
            const NodeQuery label = button.child(0);
            // The order of modifiers matters: a background takes the size of the view it is
            // applied to, so it has to follow the 34-point frame to fill that frame and not just
            // the glyph's bounds.
            EXPECT_THAT(label.modifierKinds(), ElementsAre("font", "foregroundStyle", "frame", "background"));
            EXPECT_EQ(label.modifier("font")["size"], 17);
            EXPECT_EQ(label.modifier("font")["weight"], "semibold");
            EXPECT_EQ(label.modifier("foregroundStyle")["color"], c.glyph);
            EXPECT_EQ(label.modifier("frame")["width"], 34);
            EXPECT_EQ(label.modifier("frame")["height"], 34);
            EXPECT_EQ(label.modifierContent("background")["fill"], c.disc);
            // The keyline uses the same accent as the disc, picked by dark; running both playing
            // values confirms that it doesn't depend on the play state.
            EXPECT_EQ(*island.keylineTintColor(), Palette(c.dark).accent);
        }
    }
}

TEST(DynamicIsland, RingIs18PointsAndRunsDownOverTheRingInterval) {
    // At rate 2 from position 0, half an hour of audio ends 900 s of wall clock later.
    const auto state = activityState(true, false, 0, 1'800'000, false, 2);
    const NodeQuery ring = query(playbackDynamicIsland(contextOf(state)).compactTrailing());
    EXPECT_EQ(ring.kind(), "ProgressView");
    // Position 0 puts the lower bound at the anchor itself. The range is computed from the state,
    // not from the current time, so this view is dumped without a drawing instant.
    EXPECT_EQ(ring["timer"], json({{"lower", anchorT.iso8601()},
                                   {"upper", anchorT.addingTimeInterval(900).iso8601()},
                                   {"countsDown", true}}));
    EXPECT_EQ(ringInterval(state).duration(), 900);
    EXPECT_THAT(ring.modifierKinds(), ElementsAre("progressViewStyle", "tint", "frame"));
    EXPECT_EQ(ring.modifier("progressViewStyle")["style"], "circular");
    EXPECT_EQ(ring.modifier("tint")["color"], lightAccent);
    EXPECT_EQ(ring.modifier("frame")["width"], 18);
    EXPECT_EQ(ring.modifier("frame")["height"], 18);
    EXPECT_EQ(ring.modifier("frame")["alignment"], "center");
}

TEST(DynamicIsland, DeepLinkComesFromTheEpisodeIdAlone) {
    const DynamicIsland playing = playbackDynamicIsland(contextOf(activityState(true), "ep 42"));
    const DynamicIsland paused =
        playbackDynamicIsland(contextOf(activityState(false, true, 0, 0, true), "ep 42"));
    // The link is optional and is dereferenced next, so an ASSERT ends the test if it is absent.
    ASSERT_TRUE(playing.url() && paused.url());
    EXPECT_EQ(playing.url()->absoluteString(), "tovana://player?id=ep%2042");
    EXPECT_EQ(paused.url(), playing.url());
    EXPECT_EQ(playbackDynamicIsland(contextOf(activityState(), "")).url()->absoluteString(),
              "tovana://player");
}

}  // namespace
