/*
 * Lays views out on whole surfaces (widgets, the lock screen, Dynamic Island pieces) and checks
 * what the surface brings to the content: its size, its background, its link and the answer to a
 * tap. The layout functions return an Expected, so the tests assert success before they read the
 * surface, and expect failure where the device profile offers no such surface. Calls without a
 * profile get the sizes of the default one, 393x852@3. Fixed boxes and 10-point texts keep the
 * expected numbers easy to work out.
 */
#include "tests/layout/LayoutTesting.h"
#include "tests/support/Expectation.h"

#include "platform/ui/ViewDump.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The least a button intent can be. The tap test compares the pointer it gets back, not the name
// or the parameters.
struct NamedIntent : ButtonIntent {
    std::string intentTypeName() const override { return "NamedIntent"; }
    nlohmann::json parameterValues() const override { return nlohmann::json::object(); }
};

View at10(View view) {
    return view.font(Font::system(10));
}
// A side left unset puts no limit on the colour, which then takes whatever length it is offered.
View box(std::optional<double> width, std::optional<double> height) {
    return View(Color::rgb8(9, 9, 9)).frame({.width = width, .height = height});
}
// Dereferences the parsed result unchecked, so pass only text that parses as a URL.
URL link(const char* text) {
    return *URL::string(text);
}

TEST(DeviceProfile, PublishedSurfaceSizes) {
    struct Case {
        const char* name;
        Size small, medium, large;
        double presentationWidth;
        bool island;
        Size compact;
    };
    // A profile without an island has a compact size of 0 × 0. The test below on island pieces
    // uses the third profile for that reason.
    const std::vector<Case> cases = {
        {"393x852@3", {158, 158}, {338, 158}, {338, 354}, 371, true, {52.33, 36.67}},
        {"430x932@3", {170, 170}, {364, 170}, {364, 382}, 408, true, {62.33, 36.67}},
        {"375x667@2", {148, 148}, {321, 148}, {321, 324}, 359, false, {0, 0}},
    };
    for (const Case& c : cases) {
        const DeviceProfile* profile = DeviceProfile::named(c.name);
        // named() returns a null pointer for a name it does not know, so the test must stop before
        // the pointer is used.
        ASSERT_NE(profile, nullptr) << c.name;
        EXPECT_EQ(profile->widgetSize(WidgetFamily::systemSmall), c.small) << c.name;
        EXPECT_EQ(profile->widgetSize(WidgetFamily::systemMedium), c.medium) << c.name;
        EXPECT_EQ(profile->widgetSize(WidgetFamily::systemLarge), c.large) << c.name;
        // A family the device does not offer has no size at all, rather than a size of zero;
        // laying out such a widget fails, as the next test shows.
        EXPECT_EQ(profile->widgetSize(WidgetFamily::systemExtraLarge), std::nullopt) << c.name;
        EXPECT_EQ(profile->lockScreenWidth, c.presentationWidth) << c.name;
        EXPECT_EQ(profile->hasDynamicIsland, c.island) << c.name;
        EXPECT_EQ(profile->islandCompact, c.compact) << c.name;
    }
    EXPECT_EQ(DeviceProfile::defaultProfile().name, "393x852@3");
    EXPECT_EQ(DeviceProfile::named("1x1@1"), nullptr);
}

TEST(Surface, WidgetGetsItsFamilyAndTheContainerBackgroundBehind) {
    const View widget =
        at10(EnvironmentReader([](const EnvironmentValues& environment) {
            // The reader sits inside the widget, so it sees the family given to layoutWidget().
            // The padding lies outside the flexible frame and is taken off first: 338 × 158 less
            // 13 on each side leaves the frame 312 × 132.
            return Text(std::string(widgetFamilyName(environment.widgetFamily)))
                .frame(FlexibleFrame{
                    .maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading})
                .padding(13);
        }))
            .containerBackground(ContainerBackgroundPlacement::widget, Alignment::center,
                                 View(Color::rgb8(22, 29, 32)))
            .widgetURL(link("tovana://player?id=e1"));
    const Expected<LaidOutSurface> surface = layoutWidget(widget, WidgetFamily::systemMedium, testMeasurer());
    ASSERT_TRUE(surface) << surface.error().message;
    EXPECT_EQ(surface->size, (Size{338, 158}));
    EXPECT_EQ(surface->scale, 3);
    EXPECT_EQ(surface->deepLink, link("tovana://player?id=e1"));
    // The background fills the whole surface; the views' own padding is the only inset.
    EXPECT_TRUE(
        matchesExpectation(outline(*surface), "Surface.WidgetGetsItsFamilyAndTheContainerBackgroundBehind"));

    // The default profile has no size for this family, so the result holds an error and no
    // surface.
    const Expected<LaidOutSurface> extraLarge =
        layoutWidget(widget, WidgetFamily::systemExtraLarge, testMeasurer());
    EXPECT_FALSE(extraLarge);
}

TEST(Surface, LockScreenHeightFollowsContentWithinItsRange) {
    // The content is padded by 14, so it asks for 28 more than its box.
    struct Case {
        double contentHeight;
        double surfaceHeight;
    };
    // The height is held between 84 and 160: 50 + 28 = 78 is raised to 84, 100 + 28 = 128 is kept,
    // and 300 + 28 = 328 is cut to 160. The width is 371 in each case.
    for (const Case c : std::vector<Case>{{50, 84}, {100, 128}, {300, 160}}) {
        const View presentation =
            box(std::nullopt, c.contentHeight).padding(14).activityBackgroundTint(Color::rgb8(1, 2, 3));
        const Expected<LaidOutSurface> surface = layoutLockScreen(presentation, testMeasurer());
        ASSERT_TRUE(surface) << surface.error().message;
        EXPECT_EQ(surface->size, (Size{371, c.surfaceHeight})) << c.contentHeight;
        EXPECT_EQ(surface->background, Color::rgb8(1, 2, 3));
    }
}

TEST(Surface, ExpandedIslandPlacesItsRegions) {
    using Position = DynamicIslandExpandedRegionPosition;
    const DynamicIsland island(
        [] {
            return DynamicIslandExpandedContent{
                {Position::leading, box(44, 44).padding(Edge::leading, 2)},
                {Position::trailing, box(34, 34)},
                {Position::center, at10(Text("title").frame(FlexibleFrame{.maxWidth = infinity,
                                                                          .alignment = Alignment::leading}))},
                {Position::bottom, at10(Text("bottom"))},
            };
        },
        [] { return box(20, 20); }, [] { return box(20, 20); }, [] { return box(20, 20); });
    const Expected<LaidOutSurface> surface = layoutDynamicIsland(
        island.widgetURL(link("tovana://player")), SurfaceKind::dynamicIslandExpanded, testMeasurer());
    ASSERT_TRUE(surface) << surface.error().message;
    // 12 + 44 for the top row, 8 of clear space, 12 for the bottom text and 12 below make
    // 88. The regions sit inside the island's 18 × 12 margins, 8 apart.
    EXPECT_EQ(surface->size, (Size{371, 88}));
    EXPECT_EQ(surface->background, Color::rgb8(0, 0, 0));
    EXPECT_TRUE(matchesExpectation(outline(*surface), "Surface.ExpandedIslandPlacesItsRegions"));
    // The top row ends at 12 + 44 = 56 and the bottom text starts at 64, so this point lies in the
    // clear space between them. The link has to answer there too, not only on the regions.
    EXPECT_EQ(hitTest(*surface, {100, 60}).deepLink, link("tovana://player"));
}

TEST(Surface, IslandPiecesCentreOrFollowTheirContent) {
    const Expected<LaidOutSurface> compact =
        layoutSurface(box(20, 20), SurfaceKind::dynamicIslandCompactTrailing, testMeasurer());
    ASSERT_TRUE(compact) << compact.error().message;
    EXPECT_TRUE(matchesExpectation(outline(*compact), "Surface.IslandPiecesCentreOrFollowTheirContent"));

    struct Case {
        double contentWidth;
        double surfaceWidth;
    };
    // The minimal piece follows its content's width between 36.67 and 45: 10 is raised, 40 is kept
    // and 60 is cut. Its height stays 36.67 throughout.
    for (const Case c : std::vector<Case>{{10, 36.67}, {40, 40}, {60, 45}}) {
        const Expected<LaidOutSurface> minimal =
            layoutSurface(box(c.contentWidth, 20), SurfaceKind::dynamicIslandMinimal, testMeasurer());
        ASSERT_TRUE(minimal) << minimal.error().message;
        EXPECT_EQ(minimal->size, (Size{c.surfaceWidth, 36.67})) << c.contentWidth;
    }

    // Without an island the activity appears on the lock screen only.
    const DeviceProfile& homeButton = *DeviceProfile::named("375x667@2");
    // The same profile refuses an island surface but accepts the lock screen below, so the failure
    // comes from the kind of surface and not from the view.
    EXPECT_FALSE(layoutSurface(box(20, 20), SurfaceKind::dynamicIslandMinimal, testMeasurer(),
                               {.profile = &homeButton}));
    EXPECT_TRUE(
        layoutSurface(box(20, 20), SurfaceKind::lockScreen, testMeasurer(), {.profile = &homeButton}));
}

TEST(Surface, TapOpensTheButtonsIntentOrTheDeepLink) {
    // Kept in a variable because the hit test must return this very object: comparing shared
    // pointers compares addresses.
    const std::shared_ptr<const ButtonIntent> intent = std::make_shared<NamedIntent>();
    const View widget = VStack({Button(intent, box(40, 40)), box(40, 40)}).widgetURL(link("tovana://player"));
    // The stack is 88 high, so it starts at (158 - 88) / 2 = 35. The button covers 35 to 75, the
    // gap runs to 83 and the plain box to 123; both boxes span 59 to 99 across.
    const Expected<LaidOutSurface> surface = layoutWidget(widget, WidgetFamily::systemSmall, testMeasurer());
    ASSERT_TRUE(surface) << surface.error().message;
    // The stack of 40 + 8 + 40 is centred on the 158-point square.
    EXPECT_EQ(hitTest(*surface, {79, 55}).intent, intent);
    // The button wins over the widget's link: a tap yields one or the other, not both.
    EXPECT_EQ(hitTest(*surface, {79, 55}).deepLink, std::nullopt);
    EXPECT_EQ(hitTest(*surface, {79, 100}).intent, nullptr);
    EXPECT_EQ(hitTest(*surface, {79, 100}).deepLink, link("tovana://player"));
    // 200 is beyond the 158-point width, and outside the surface even the widget's link does not
    // answer.
    EXPECT_EQ(hitTest(*surface, {200, 100}).deepLink, std::nullopt);
}

TEST(Surface, DumpNamesTheSurfaceAndItsTrees) {
    const nlohmann::json dump = surfaceDump(at10(Text("hi")), "systemSmall");
    EXPECT_EQ(dump["surface"], "systemSmall");
    EXPECT_EQ(dump["size"], nlohmann::json({158, 158}));
    // With no container background there is just the content's tree. The size is asserted first
    // because the lines below index into the array.
    ASSERT_EQ(dump["trees"].size(), 1u);
    // "hi" is 12 × 12 and centred on the square: (158 - 12) / 2 = 73 on both axes.
    EXPECT_EQ(dump["trees"][0]["frame"], nlohmann::json({73, 73, 12, 12}));
    EXPECT_EQ(dump["trees"][0]["modifiers"], nlohmann::json({"font"}));
}

}  // namespace
