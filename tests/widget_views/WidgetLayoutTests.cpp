/*
 * Checks how the small, medium and large layouts arrange their rows, and which rows come and go
 * with the state. The tests draw a fixture entry through layoutColumn() and read the resulting
 * column, either row by row from the top or by searching the whole tree beneath it. rowsOf()
 * reduces a column to kinds and top paddings, so that a layout's vertical structure can be
 * compared with a short table. The remaining tests change one part of the state, such as the empty
 * flag or the time text, and look at what is left in the tree.
 */
#include "tests/support/ViewQuery.h"
#include "tests/widget_views/WidgetViewFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using nlohmann::json;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

// A row of the outer column: its kind and the top padding that sets it off from the
// row above (the column itself has no spacing). Null when the row has no padding.
struct Row {
    std::string kind;
    // Kept as JSON so that null and a number fit the same field; JSON numbers compare by value, so
    // an 8 in a table equals a dumped 8.0.
    json topPadding;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Row's namespace. A
// failure then reads like "Text top 8", or "Spacer top null".
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.kind << " top " << row.topPadding.dump();
}

std::vector<Row> rowsOf(const NodeQuery& column) {
    std::vector<Row> rows;
    for (const NodeQuery& row : column.children()) {
        const json padding = row.modifier("padding");
        // The null check must come first: indexing a const JSON null by key throws.
        rows.push_back({row.kind(), padding.is_null() ? json(nullptr) : padding["top"]});
    }
    return rows;
}

TEST(WidgetLayouts, RowsComeInOrderSetOffByTheirTopPaddings) {
    struct Case {
        WidgetFamily family;
        std::vector<Row> rows;
    };
    // In small and medium a Spacer takes the free height above the bar. Large has none, since its
    // artwork stretches instead, and there the bar gets its own top padding of 3.
    const Case cases[] = {
        {WidgetFamily::systemSmall,
         {{"ZStack", nullptr},
          {"Text", 8},
          {"Text", 2},
          {"Spacer", nullptr},
          {"GeometryReader", nullptr},
          {"Text", 4}}},
        {WidgetFamily::systemMedium,
         {{"HStack", nullptr}, {"HStack", 4}, {"Spacer", nullptr}, {"GeometryReader", nullptr}, {"Text", 4}}},
        {WidgetFamily::systemLarge,
         {{"Shape", nullptr}, {"Text", 12}, {"Text", 3}, {"HStack", 4}, {"GeometryReader", 3}, {"Text", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(widgetFamilyName(c.family)));
        const NodeQuery column = layoutColumn(entryOf(playingState()), c.family);
        EXPECT_THAT(rowsOf(column), ElementsAreArray(c.rows));
        // A minimum of 0 lets the spacer collapse completely when height is short; left unset,
        // SwiftUI would keep a default gap. The large column has no spacer, so the loop does
        // nothing there.
        for (const NodeQuery& spacer : column.allNodes(hasKind("Spacer"))) EXPECT_EQ(spacer["minLength"], 0);
        // Every layout gives the bar's reader a height of 3 and leaves its width open.
        const json barFrame = column.onlyNode(hasKind("GeometryReader")).modifier("frame");
        EXPECT_EQ(barFrame["height"], 3);
        EXPECT_TRUE(barFrame["width"].is_null());
    }
}

TEST(WidgetLayouts, TextRowsUseSubColourOneLineAndTheirSizes) {
    struct Case {
        WidgetFamily family;
        double podcastSize;
    };
    for (const bool dark : {false, true}) {
        // The podcast line grows with the family, 10, 11 and 12 points, while the time stays at 10
        // in all three.
        for (const Case& c : {Case{WidgetFamily::systemSmall, 10}, Case{WidgetFamily::systemMedium, 11},
                              Case{WidgetFamily::systemLarge, 12}}) {
            SCOPED_TRACE(std::string(widgetFamilyName(c.family)) + (dark ? " dark" : " light"));
            WidgetState state = playingState();
            state.dark = dark;
            const NodeQuery column = layoutColumn(entryOf(state), c.family);
            const json sub = dark ? rgb(154, 168, 166) : rgb(102, 113, 111);
            // Both pairs must have the same type for the braced list to be deduced, so the time's
            // size is written 10.0, a double like podcastSize.
            for (const auto& [text, size] :
                 {std::pair{state.podcast, c.podcastSize}, std::pair{state.time, 10.0}}) {
                // The lookup is by text and searches below the column's own rows, which matters in
                // medium, where the podcast line sits inside the top row. It needs podcast, time
                // and title to differ in the fixture.
                const NodeQuery line = column.onlyNode(hasText(text));
                EXPECT_THAT(line.modifierKinds(),
                            ElementsAre("font", "foregroundStyle", "lineLimit", "padding"));
                EXPECT_EQ(line.modifier("font")["size"], size);
                EXPECT_EQ(line.modifier("font")["weight"], "regular");
                EXPECT_EQ(line.modifier("foregroundStyle")["color"], sub);
                EXPECT_EQ(line.modifier("lineLimit")["lines"], 1);
            }
        }
    }
}

TEST(WidgetLayouts, EmptyStateRemovesEveryButtonButKeepsTheArtwork) {
    struct Case {
        WidgetFamily family;
        std::vector<std::string> commands;  // when not empty
    };
    const Case cases[] = {
        {WidgetFamily::systemSmall, {"toggle"}},
        {WidgetFamily::systemMedium, {"previous", "toggle", "next"}},
        {WidgetFamily::systemLarge, {"previous", "toggle", "next"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(widgetFamilyName(c.family)));
        // Title, time and progress stay filled in, so the flag alone has to remove the buttons.
        WidgetState empty = playingState();
        empty.empty = true;
        // The filled state is checked first, so the empty result below cannot pass merely because
        // a layout never had buttons.
        EXPECT_THAT(buttonCommands(layoutColumn(entryOf(playingState()), c.family)),
                    ElementsAreArray(c.commands));
        const NodeQuery column = layoutColumn(entryOf(empty), c.family);
        EXPECT_THAT(buttonCommands(column), IsEmpty());
        // An HStack that contains a Shape is left out of the count because medium's top row holds
        // the artwork and must remain.
        EXPECT_EQ(column.allNodes(hasKind("HStack") && !hasDescendant(hasKind("Shape"))).size(), 0u)
            << "the button row goes with its buttons";
        // entryOf() gives no image here, and the waveform symbol is what marks the artwork in the
        // tree.
        EXPECT_EQ(column.allNodes(hasSystemName("waveform")).size(), 1u) << "the artwork stays";
    }
    // The small artwork keeps its full width and 74 height without the disc.
    WidgetState empty = playingState();
    empty.empty = true;
    const NodeQuery area = layoutColumn(entryOf(empty), WidgetFamily::systemSmall).child(0);
    // One child means the disc is gone and the artwork is alone; the assertion stops the test
    // before child(0) is read from an unexpected tree.
    ASSERT_EQ(area.children().size(), 1u);
    EXPECT_EQ(area["alignment"], "bottomTrailing");
    EXPECT_EQ(area.child(0).modifier("flexFrame")["maxWidth"], "infinity");
    EXPECT_EQ(area.child(0).modifier("frame")["height"], 74);
}

TEST(WidgetLayouts, ProgressBarFollowsHasProgressAndTimeTextAnyNonEmptyString) {
    struct Case {
        bool hasProgress;
        double percent;
        std::string time;
        bool barShown;
        bool timeShown;
    };
    // Bar and time are independent: the rows cover both, either one alone, and neither. With
    // hasProgress false, a percent of 80 still draws no bar.
    const Case cases[] = {
        {true, 40, "18:20 / 46:05", true, true},
        {true, 0, "", true, false},  // a bar at 0 percent is still shown
        {false, 80, "18:20 / 46:05", false, true},
        {false, 80, " ", false, true},  // one blank is not empty
        {false, 0, "", false, false},
    };
    for (const Case& c : cases) {
        WidgetState state = playingState();
        state.hasProgress = c.hasProgress;
        state.percent = c.percent;
        state.time = c.time;
        for (const WidgetFamily family : offeredFamilies) {
            SCOPED_TRACE(std::string(widgetFamilyName(family)) + " hasProgress " +
                         std::to_string(c.hasProgress) + " time '" + c.time + "'");
            const NodeQuery column = layoutColumn(entryOf(state), family);
            EXPECT_EQ(column.allNodes(hasKind("GeometryReader")).size(), c.barShown ? 1u : 0u);
            // For a time of "" this gives 2 texts, for " " it gives 3, so a blank string still
            // takes up a row.
            const std::size_t expectedTexts = 2 + (c.timeShown ? 1 : 0);  // title, podcast, time
            EXPECT_EQ(column.allNodes(hasKind("Text")).size(), expectedTexts);
            if (c.timeShown) {
                // The time is the last row in all three layouts, below the bar when there is one.
                EXPECT_EQ(column.children().back()["verbatim"], c.time);
            }
        }
    }
}

TEST(WidgetLayouts, MediumTopRowPutsTheTitlesBesideA74PointArtwork) {
    const NodeQuery topRow = layoutColumn(entryOf(playingState()), WidgetFamily::systemMedium).child(0);
    EXPECT_EQ(topRow["alignment"], "center");
    EXPECT_EQ(topRow["spacing"], 12);
    const json artworkFrame = topRow.child(0).modifier("frame");
    EXPECT_EQ(artworkFrame["width"], 74);
    EXPECT_EQ(artworkFrame["height"], 74);

    const NodeQuery titles = topRow.child(1);
    EXPECT_EQ(titles.kind(), "VStack");
    EXPECT_EQ(titles["alignment"], "leading");
    EXPECT_EQ(titles["spacing"], 2);
    // The titles take the width the artwork leaves over, and the leading alignment keeps short
    // ones next to it.
    EXPECT_EQ(titles.modifier("flexFrame")["maxWidth"], "infinity");
    EXPECT_EQ(titles.modifier("flexFrame")["alignment"], "leading");
    // This padding adds to the stack's spacing, so the second line sits 2 + 2 = 4 points below the
    // first.
    EXPECT_EQ(titles.child(1).modifier("padding")["top"], 2);
}

TEST(WidgetLayouts, LargeArtworkTakesAllFreeHeight) {
    const NodeQuery artwork = layoutColumn(entryOf(playingState()), WidgetFamily::systemLarge).child(0);
    const json frame = artwork.modifier("flexFrame");
    EXPECT_EQ(frame["maxWidth"], "infinity");
    EXPECT_EQ(frame["maxHeight"], "infinity");
    EXPECT_EQ(frame["alignment"], "center");
    // With no minimum or ideal size set, the frame can also shrink when the rows below need the
    // height.
    for (const char* bound : {"minWidth", "idealWidth", "minHeight", "idealHeight"})
        EXPECT_TRUE(frame[bound].is_null());
}

}  // namespace
