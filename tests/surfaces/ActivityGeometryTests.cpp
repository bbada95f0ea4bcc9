// Where the Live Activity's pieces land on the default device's lock-screen
// presentation (371 points wide) and Dynamic Island, laid out from records decoded by
// the activity configuration.

#include "tests/surfaces/SurfaceTesting.h"

#include "platform/render/Renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

JSON with(JSON state, const JSON& changes) {
    for (const auto& [key, value] : changes.items()) state[key] = value;
    return state;
}

TEST(ActivityGeometry, LockScreenHeaderRowLeadsWithTheTileAndEndsWithTheButtons) {
    const LaidOutSurface surface = RealSurfaces::shared().activity(SurfaceKind::lockScreen, activityState());
    // Inside the padding of 14 the row is 343 wide. The titles, 66 wide ("第 47 期" at
    // 15 points) and 18 + 2 + 13.2 high, are centred on the 44 of the tile; the buttons
    // close the row 12 apart, and the spacer takes what is left between.
    const std::vector<Rect> frames = {
        frameOf(surface, isFixedFrame(44, 44), "icon tile"),
        frameOf(surface, around(isStack(StackElement::Axis::vertical), isText("第 47 期")), "titles"),
        frameOf(surface, isSpacer(8), "spacer"),
        frameOf(surface, isButton("previous"), "previous button"),
        frameOf(surface, isButton("toggle"), "play/pause button"),
        frameOf(surface, isButton("next"), "next button"),
    };
    EXPECT_EQ(frames, (std::vector<Rect>{
                          {{14, 14}, {44, 44}},
                          {{70, 19.4}, {66, 33.2}},
                          {{148, 36}, {87, 0}},
                          {{247, 22}, {28, 28}},
                          {{287, 21}, {30, 30}},
                          {{329, 22}, {28, 28}},
                      }));
}

TEST(ActivityGeometry, LongTitleStopsAtLeast8BeforeThePreviousButton) {
    const Renderer renderer;
    const std::string title = "第 47 期：在山里录一张专辑，和住在山谷里的乐手们一起过完一整个冬天";
    const std::vector<std::pair<const char*, const TextMeasurer*>> measurers = {
        {"fixed advance", &fixedMeasurer()}, {"pango", &renderer.measurer()}};
    for (const auto& [name, measurer] : measurers) {
        const LaidOutSurface surface = RealSurfaces::shared().activity(
            SurfaceKind::lockScreen, with(activityState(), {{"title", title}}), *measurer);
        const std::vector<const LayoutNode*> titles = findAll(surface, isText(title));
        ASSERT_EQ(titles.size(), 1u) << name;
        ASSERT_EQ(titles.front()->lines.size(), 1u) << name;
        EXPECT_TRUE(titles.front()->lines.front().text.ends_with("…")) << name;
        const Rect titlesColumn =
            frameOf(surface, around(isStack(StackElement::Axis::vertical), isText(title)), "titles");
        const Rect previous = frameOf(surface, isButton("previous"), "previous button");
        EXPECT_GE(previous.minX() - titlesColumn.maxX(), 8) << name;
        EXPECT_EQ(frameOf(surface, isFixedFrame(44, 44), "icon tile"), (Rect{{14, 14}, {44, 44}})) << name;
        EXPECT_EQ(previous, (Rect{{247, 22}, {28, 28}})) << name;
    }
}

TEST(ActivityGeometry, ExpandedIslandKeepsItsRegionsClearOfEachOther) {
    const Renderer renderer;
    const std::string title = "第 47 期：在山里录一张专辑，和住在山谷里的乐手们一起过完一整个冬天";
    const std::vector<std::pair<const char*, const TextMeasurer*>> measurers = {
        {"fixed advance", &fixedMeasurer()}, {"pango", &renderer.measurer()}};
    for (const auto& [name, measurer] : measurers) {
        for (const bool live : {false, true}) {
            SCOPED_TRACE(std::string(name) + (live ? ", live" : ", with a length"));
            const LaidOutSurface surface = RealSurfaces::shared().activity(
                SurfaceKind::dynamicIslandExpanded, with(activityState(), {{"title", title}, {"live", live}}),
                *measurer);
            const Rect tile = frameOf(surface, isFixedFrame(44, 44), "icon tile");
            const Rect disc = frameOf(surface, isButton("toggle"), "play/pause button");
            const std::vector<const LayoutNode*> titles = findAll(surface, isText(title));
            ASSERT_EQ(titles.size(), 1u);
            const Rect text = rounded(titles.front()->frame);
            EXPECT_TRUE(titles.front()->lines.front().text.ends_with("…"));
            // The centre's text stops 8 short of the disc, and starts 8 + its own 4 after the tile.
            EXPECT_GE(disc.minX() - text.maxX(), 8);
            EXPECT_GE(text.minX() - tile.maxX(), 12);
            // The bottom region's first row starts 8 below the top row.
            const std::vector<Rect> bottomRows =
                live ? framesOf(surface, isStack(StackElement::Axis::horizontal))
                     : framesOf(surface, [](const LayoutNode& node) {
                           return contentOf<ProgressViewElement>(node) != nullptr;
                       });
            ASSERT_FALSE(bottomRows.empty());
            for (const Rect& row : bottomRows) EXPECT_GE(row.minY() - std::max(tile.maxY(), disc.maxY()), 8);
            // And all of it inside the island's margins.
            EXPECT_LE(bottomRows.back().maxY(), surface.size.height - 12 + 0.01);
        }
    }
}

}  // namespace
