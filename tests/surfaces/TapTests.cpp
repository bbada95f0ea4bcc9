// What a tap does on the extension's real surfaces: a button performs its intent with
// its command, anywhere else opens the surface's deep link.

#include "tests/surfaces/SurfaceTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// The two intent types share their commands, so the type name is what tells a widget's button from
// an activity's. Each is the first half of the line tap() returns, and a button wired to the other
// family's intent fails even when its command is right.
const std::string widgetIntent = "TovanaWidgetControlIntent";
const std::string activityIntent = "TovanaLiveActivityControlIntent";

// The outcome of a tap as one line: "TovanaWidgetControlIntent next",
// "tovana://player?id=ep-28" or "nothing".
std::string tap(const LaidOutSurface& surface, Point point) {
    // The intent is looked at before the deep link, so a hit carrying both counts as the button.
    const SurfaceHit hit = hitTest(surface, point);
    if (hit.intent)
        return hit.intent->intentTypeName() + " " + hit.intent->parameterValues().value("command", "?");
    if (hit.deepLink) return hit.deepLink->absoluteString();
    return "nothing";
}

// make lays the surface out only when it is called, so a test can build the list first and draw
// each surface when it gets to it.
struct NamedSurface {
    std::string name;
    std::function<LaidOutSurface()> make;
};

// Every surface, drawn from the widget state and the activity state of the fixtures.
std::vector<NamedSurface> allSurfaces() {
    // The lambdas capture the shared object by reference and outlive this function, which works
    // because shared() hands out a reference and not a local copy. The loop variables family and
    // kind end with each round, so they are captured by value.
    const RealSurfaces& surfaces = RealSurfaces::shared();
    std::vector<NamedSurface> all;
    for (const WidgetFamily family :
         {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge})
        all.push_back(
            {std::string(widgetFamilyName(family)), [&surfaces, family] { return surfaces.widget(family); }});
    for (const SurfaceKind kind :
         {SurfaceKind::lockScreen, SurfaceKind::dynamicIslandExpanded,
          SurfaceKind::dynamicIslandCompactLeading, SurfaceKind::dynamicIslandCompactTrailing,
          SurfaceKind::dynamicIslandMinimal})
        all.push_back({std::string(surfaceKindName(kind)),
                       [&surfaces, kind] { return surfaces.activity(kind, activityState()); }});
    return all;
}

TEST(Taps, CentreOfEveryButtonSendsItsCommand) {
    // An empty command list states that the surface has no buttons. Its intent is then never
    // compared.
    struct Case {
        std::string surface;
        std::vector<std::string> commands;  // the buttons it has
        std::string intent;
    };
    // Also the order in which the loop below looks for buttons, so found can be compared with a
    // case's commands without sorting.
    const std::vector<std::string> rowCommands = {"previous", "toggle", "next"};
    const std::vector<Case> cases = {
        {"systemSmall", {"toggle"}, widgetIntent},
        {"systemMedium", rowCommands, widgetIntent},
        {"systemLarge", rowCommands, widgetIntent},
        {"lockScreen", rowCommands, activityIntent},
        {"dynamicIslandExpanded", {"toggle"}, activityIntent},
        {"dynamicIslandCompactLeading", {}, activityIntent},
        {"dynamicIslandCompactTrailing", {}, activityIntent},
        {"dynamicIslandMinimal", {}, activityIntent},
    };
    WidgetContainer container;
    container.write(widgetState());
    const std::vector<NamedSurface> surfaces = allSurfaces();
    for (const Case& c : cases) {
        const auto named = std::find_if(surfaces.begin(), surfaces.end(), [&](const NamedSurface& surface) {
            return surface.name == c.surface;
        });
        // Fatal, because the next line dereferences the iterator.
        ASSERT_NE(named, surfaces.end()) << c.surface;
        const LaidOutSurface surface = named->make();
        std::vector<std::string> found;
        // Every surface is searched for all three commands, not just the ones it should have. A
        // stray "next" on the small widget would make found {"toggle", "next"} and fail the
        // comparison after the loop.
        for (const std::string& command : rowCommands) {
            const std::vector<const LayoutNode*> buttons = findAll(surface, isButton(command));
            if (buttons.empty()) continue;
            found.push_back(command);
            EXPECT_EQ(tap(surface, centre(buttons.front()->frame)), c.intent + " " + command) << c.surface;
        }
        EXPECT_EQ(found, c.commands) << c.surface;
    }
}

TEST(Taps, SmallDiscTakesTapsOnTheDiscAlone) {
    WidgetContainer container;
    container.write(widgetState());
    const LaidOutSurface surface = RealSurfaces::shared().widget(WidgetFamily::systemSmall);
    const Rect disc = frameOf(surface, isButton("toggle"), "disc");
    // The points below are worked out from this frame, so the test stops if it moves. It puts the
    // centre at (126, 66) with a radius of 14 and the edges at 112 and 140 across, 52 and 80 down.
    ASSERT_EQ(disc, (Rect{{112, 52}, {28, 28}}));
    struct Case {
        const char* where;
        Point point;
        std::string outcome;
    };
    const std::string toggle = widgetIntent + " toggle";
    const std::string link = "tovana://player?id=ep-28";
    // (126, 53) is 13 from the centre and hits. (113, 53) is inside the square but 13 off on both
    // axes, about 18.4 from the centre, so it falls outside the circle. (126, 49) and (143, 66)
    // lie 3 beyond the top and trailing edges, still on the tile.
    const std::vector<Case> cases = {
        {"the disc's centre", {126, 66}, toggle},
        {"just inside its top", {126, 53}, toggle},
        {"the corner of its square", {113, 53}, link},
        {"its padding above", {126, 49}, link},
        {"its padding to the trailing side", {143, 66}, link},
        {"the artwork beside it", {60, 40}, link},
    };
    for (const Case& c : cases) EXPECT_EQ(tap(surface, c.point), c.outcome) << c.where;
}

TEST(Taps, TitlesAndTheSpaceBetweenButtonsOpenTheEpisode) {
    WidgetContainer container;
    container.write(widgetState());
    // The two fixtures carry different episode ids, so a surface that took its link from the wrong
    // state would be caught.
    const std::string widgetLink = "tovana://player?id=ep-28";
    const std::string activityLink = "tovana://player?id=ep-0427";
    for (const NamedSurface& named : allSurfaces()) {
        const LaidOutSurface surface = named.make();
        // The widget family names begin with "system" and the activity surface names do not, so
        // the prefix decides both the expected link and the title to look for.
        const bool isWidget = named.name.starts_with("system");
        const std::string link = isWidget ? widgetLink : activityLink;
        const std::vector<const LayoutNode*> titles =
            findAll(surface, isText(isWidget ? "林间" : "第 47 期"));
        // The compact and minimal pieces show no titles; a tap anywhere on them opens the link.
        const Point point = titles.empty() ? centre({{0, 0}, surface.size}) : centre(titles.front()->frame);
        EXPECT_EQ(tap(surface, point), link) << named.name;
        // One point left of the surface there is neither a button nor the surface's own link.
        EXPECT_EQ(tap(surface, {-1, 1}), "nothing") << named.name;
    }

    // Between the large widget's buttons (previous ends at 136, play/pause starts at 150).
    const LaidOutSurface large = RealSurfaces::shared().widget(WidgetFamily::systemLarge);
    // 143 is the middle of the gap from 136 to 150, and 301 is the middle of the row, 284 + 34 /
    // 2. The next check moves to 135, one point inside "previous", to show that the gap starts
    // right at the button's edge.
    EXPECT_EQ(tap(large, {143, 301}), widgetLink);
    EXPECT_EQ(tap(large, {135, 301}), widgetIntent + " previous");
}

TEST(Taps, WidgetWithoutAnEpisodeStillOpensThePlayer) {
    WidgetContainer container;
    // The id is blank but the state is not marked empty, so the title is still drawn and can be
    // tapped. The link then leaves out the whole query instead of ending in "?id=".
    container.write(JSON{{"id", ""}, {"title", "林间"}, {"empty", false}});
    const LaidOutSurface surface = RealSurfaces::shared().widget(WidgetFamily::systemMedium);
    EXPECT_EQ(tap(surface, centre(frameOf(surface, isText("林间"), "title"))), "tovana://player");
}

}  // namespace
