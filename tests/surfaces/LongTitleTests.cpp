// A title far longer than any surface shows is drawn with exactly the lines its
// beginning gives, cut with "…" as a merely overlong title is, on every surface that
// shows the title, laid out with the pango measurer that drawing uses.

#include "tests/surfaces/SurfaceTesting.h"

#include "platform/render/Renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string repeated(std::string_view unit, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text.append(unit);
    return text;
}

NodeTest isTitle() {
    return [](const LayoutNode& node) {
        return contentOf<TextElement>(node) && node.text.starts_with("Forest ");
    };
}

// The drawn lines of the title on one surface.
std::vector<TextLine> titleLines(const LaidOutSurface& surface) {
    const std::vector<const LayoutNode*> titles = findAll(surface, isTitle());
    if (titles.size() != 1) {
        ADD_FAILURE() << titles.size() << " titles on " << surfaceKindName(surface.kind);
        return {};
    }
    return titles.front()->lines;
}

void expectSameLines(const std::vector<TextLine>& huge, const std::vector<TextLine>& overlong) {
    ASSERT_EQ(huge.size(), overlong.size());
    ASSERT_FALSE(huge.empty());
    for (std::size_t i = 0; i < huge.size(); ++i) {
        EXPECT_EQ(huge[i].text, overlong[i].text);
        EXPECT_DOUBLE_EQ(huge[i].width, overlong[i].width);
        EXPECT_DOUBLE_EQ(huge[i].baseline, overlong[i].baseline);
    }
    EXPECT_TRUE(huge.back().text.ends_with("…")) << huge.back().text;
}

// The state file allows up to 1 MiB, so the huge title is just under that; the
// activity records come the same way as the host gets them, as JSON.
TEST(LongTitle, AHugeTitleIsDrawnAsAShortOverlongOneOnEverySurface) {
    const Renderer renderer;
    const std::string unit = "Forest 森林之声 radio \u063A\u0627\u0628\u0629 \U0001F332 ";
    const std::string overlong = repeated(unit, 400);
    const std::string huge = repeated(unit, 1000 * 1000);
    WidgetContainer container;
    const auto widgetLines = [&](const std::string& title, WidgetFamily family) {
        JSON state = widgetState();
        state["title"] = title;
        container.write(state);
        return titleLines(RealSurfaces::shared().widget(family, renderer.measurer()));
    };
    const auto activityLines = [&](const std::string& title, SurfaceKind kind) {
        JSON state = activityState();
        state["title"] = title;
        return titleLines(RealSurfaces::shared().activity(kind, state, renderer.measurer()));
    };
    for (const WidgetFamily family :
         {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}) {
        SCOPED_TRACE(widgetFamilyName(family));
        expectSameLines(widgetLines(huge, family), widgetLines(overlong, family));
    }
    for (const SurfaceKind kind : {SurfaceKind::lockScreen, SurfaceKind::dynamicIslandExpanded}) {
        SCOPED_TRACE(surfaceKindName(kind));
        expectSameLines(activityLines(huge, kind), activityLines(overlong, kind));
    }
}

}  // namespace
