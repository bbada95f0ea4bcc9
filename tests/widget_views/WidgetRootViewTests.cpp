/*
 * Checks the root view around the layouts: which layout a family gets, the container background,
 * the widget link, and that a live stream changes nothing. The tests draw the complete widget with
 * drawnWidget(), so modifiers on the root itself can be read as well as the tree inside it. The
 * root holds a Group with one child, the layout's column, and layoutColumn() in the fixtures
 * relies on that same path.
 */
#include "tests/support/ViewQuery.h"
#include "tests/widget_views/WidgetViewFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using nlohmann::json;
using testing::ElementsAre;

namespace {

TEST(TovanaWidgetView, FamilyFromTheEnvironmentPicksTheLayoutAndItsOuterPadding) {
    struct Case {
        WidgetFamily family;
        double padding;
        double titleSize;      // 13 small, 15 medium, 17 large
        const char* firstRow;  // the artwork area, the top row, the artwork tile
    };
    // Families without a layout of their own, here extra large and the circular accessory, get the
    // small one: padding 12, title size 13 and a ZStack first.
    const Case cases[] = {
        {WidgetFamily::systemSmall, 12, 13, "ZStack"},
        {WidgetFamily::systemMedium, 13, 15, "HStack"},
        {WidgetFamily::systemLarge, 14, 17, "Shape"},
        {WidgetFamily::systemExtraLarge, 12, 13, "ZStack"},
        {WidgetFamily::accessoryCircular, 12, 13, "ZStack"},
    };
    const TovanaEntry entry = entryOf(playingState());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(widgetFamilyName(c.family)));
        const NodeQuery root = drawnWidget(entry, c.family);
        const NodeQuery group = root.child(0);
        EXPECT_EQ(group.kind(), "Group");
        // A second child would mean two layouts drawn at once; stopping here keeps child(0) below
        // meaningful.
        ASSERT_EQ(group.children().size(), 1u);

        const NodeQuery column = group.child(0);
        EXPECT_EQ(column.kind(), "VStack");
        EXPECT_EQ(column["alignment"], "leading");
        // Zero spacing leaves the gaps between rows to the rows' own top paddings.
        EXPECT_EQ(column["spacing"], 0);
        EXPECT_THAT(column.modifierKinds(), ElementsAre("padding"));
        const json padding = column.modifier("padding");
        for (const char* edge : {"top", "leading", "bottom", "trailing"})
            EXPECT_EQ(padding[edge], c.padding) << edge;

        EXPECT_EQ(column.child(0).kind(), c.firstRow);
        EXPECT_EQ(column.onlyNode(hasText(entry.state.title)).modifier("font")["size"], c.titleSize);
    }
}

TEST(TovanaWidgetView, ContainerBackgroundFollowsTheDarkFlagOnly) {
    struct Case {
        bool dark;
        json color;
    };
    // The background is tried in all offered families for both flags, since it belongs to the root
    // and must not vary with the layout.
    for (const Case& c : {Case{true, rgb(22, 29, 32)}, Case{false, rgb(252, 250, 244)}}) {
        WidgetState state = playingState();
        state.dark = c.dark;
        for (const WidgetFamily family : offeredFamilies) {
            SCOPED_TRACE(std::string(widgetFamilyName(family)) + (c.dark ? " dark" : " light"));
            const NodeQuery root = drawnWidget(entryOf(state), family);
            const json background = root.modifier("containerBackground");
            EXPECT_EQ(background["placement"], "widget");
            EXPECT_EQ(background["alignment"], "center");
            // The colour is a view handed to the modifier, so it is read as the modifier's content
            // and not as a child of the root.
            const NodeQuery content = root.modifierContent("containerBackground");
            EXPECT_EQ(content.kind(), "Color");
            EXPECT_EQ(content["color"], c.color);
        }
    }
}

TEST(TovanaWidgetView, WholeWidgetLinksToThePlayerAlsoWithoutAnEpisode) {
    struct Case {
        const char* id;
        const char* url;
    };
    // An empty id gives the bare player link without a query, while "ep42" is appended as
    // ?id=ep42.
    for (const Case& c : {Case{"", "tovana://player"}, Case{"ep42", "tovana://player?id=ep42"}}) {
        SCOPED_TRACE(c.id);
        WidgetState state = playingState();
        state.id = c.id;
        // The empty flag goes along with the missing id, so the first case is drawn in the empty
        // state and must still carry a link.
        state.empty = std::string(c.id).empty();
        const NodeQuery root = drawnWidget(entryOf(state), WidgetFamily::systemMedium);
        // The link is the outermost preference, so it covers the background too.
        EXPECT_THAT(root.modifierKinds(), ElementsAre("containerBackground", "widgetURL"));
        EXPECT_EQ(root.modifier("widgetURL")["url"], c.url);
    }
}

TEST(TovanaWidgetView, LiveStreamIsDrawnLikeAnyEpisode) {
    WidgetState live = playingState();
    live.live = true;
    for (const WidgetFamily family : offeredFamilies) {
        SCOPED_TRACE(std::string(widgetFamilyName(family)));
        // Comparing the whole trees catches a difference anywhere in the widget. entryOf() uses a
        // fixed date and no image, so the two entries differ in the live flag alone.
        EXPECT_EQ(drawnWidget(entryOf(live), family).node(),
                  drawnWidget(entryOf(playingState()), family).node());
    }
}

}  // namespace
