/*
 * Checks the widget's playback buttons and progress bar by drawing the root view to a node tree
 * and reading that tree. The view tests start from playingState(), change the fields they are
 * about, and go through layoutColumn() to the rows of one family. Queries then narrow the column
 * to a button, its label or the bar, whose modifiers and colours are compared with literal values.
 * The fill width is checked both by calling progressFillWidth() directly and by reading the frame
 * in the drawn bar.
 */
#include "widget/WidgetControls.h"

#include "tests/support/ViewQuery.h"
#include "tests/widget_views/WidgetViewFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using nlohmann::json;
using testing::ElementsAre;

namespace {

// Inside this namespace the name hides the nan() function that <cmath> may declare globally.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(WidgetControls, PlayPauseGlyphShowsWhatATapWillDo) {
    for (const bool playing : {false, true}) {
        WidgetState state = playingState();
        state.playing = playing;
        for (const WidgetFamily family : offeredFamilies) {
            SCOPED_TRACE(std::string(widgetFamilyName(family)) + (playing ? " playing" : " paused"));
            const NodeQuery column = layoutColumn(entryOf(state), family);
            EXPECT_EQ(column.onlyNode(hasIntentCommand("toggle")).onlyNode(hasKind("Image"))["systemName"],
                      playing ? "pause.fill" : "play.fill");
            // The small layout has no previous or next button, so the two lookups below would find
            // nothing there.
            if (family == WidgetFamily::systemSmall) continue;
            EXPECT_EQ(column.onlyNode(hasIntentCommand("previous")).onlyNode(hasKind("Image"))["systemName"],
                      "backward.end.fill");
            EXPECT_EQ(column.onlyNode(hasIntentCommand("next")).onlyNode(hasKind("Image"))["systemName"],
                      "forward.end.fill");
        }
    }
}

TEST(WidgetControls, RowButtonsAreSemiboldGlyphsInFramesThatTakeTaps) {
    struct Case {
        WidgetFamily family;
        double glyphSize;
        double width;
        double height;
        const char* rowAlignment;  // medium from the leading edge, large centred
    };
    const Case cases[] = {
        {WidgetFamily::systemMedium, 17, 31, 27, "leading"},
        {WidgetFamily::systemLarge, 24, 38, 34, "center"},
    };
    // The glyph colour expected below, 242, 242, 237, belongs to the dark flag.
    WidgetState state = playingState();
    state.dark = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(widgetFamilyName(c.family)));
        const NodeQuery column = layoutColumn(entryOf(state), c.family);
        // The medium column has a second HStack for artwork and titles, so the kind alone would
        // match twice; the Button inside singles out the control row.
        const NodeQuery row = column.onlyNode(hasKind("HStack") && hasDescendant(hasKind("Button")));
        EXPECT_EQ(row["alignment"], "center");
        EXPECT_EQ(row["spacing"], 14);
        EXPECT_EQ(row.modifier("flexFrame")["maxWidth"], "infinity");
        EXPECT_EQ(row.modifier("flexFrame")["alignment"], c.rowAlignment);
        EXPECT_EQ(buttonCommands(row), (std::vector<std::string>{"previous", "toggle", "next"}));

        for (const NodeQuery& button : row.children()) {
            EXPECT_EQ(button["intent"]["type"], "TovanaWidgetControlIntent");
            // ElementsAre compares the complete list, so padding added around a row button would
            // fail here.
            EXPECT_THAT(button.modifierKinds(), ElementsAre("buttonStyle"));
            EXPECT_EQ(button.modifier("buttonStyle")["style"], "plain");
            const NodeQuery label = button.child(0);
            // Order counts, innermost first: the content shape follows the frame, so taps land on
            // the full 31 by 27 or 38 by 34 rectangle and not just on the glyph.
            EXPECT_THAT(label.modifierKinds(),
                        ElementsAre("font", "foregroundStyle", "frame", "contentShape"));
            EXPECT_EQ(label.modifier("font")["size"], c.glyphSize);
            EXPECT_EQ(label.modifier("font")["weight"], "semibold");
            EXPECT_EQ(label.modifier("foregroundStyle")["color"], rgb(242, 242, 237));
            EXPECT_EQ(label.modifier("frame")["width"], c.width);
            EXPECT_EQ(label.modifier("frame")["height"], c.height);
            EXPECT_EQ(label.modifier("contentShape")["shape"]["type"], "rectangle");
        }
    }
}

TEST(WidgetControls, SmallButtonIsA28PointAccentDiscWithABoldGlyph) {
    struct Case {
        bool dark;
        json glyph;
        json disc;
    };
    for (const Case& c : {Case{false, rgb(255, 255, 255), rgb(63, 138, 124)},
                          Case{true, rgb(16, 24, 26), rgb(127, 209, 192)}}) {
        SCOPED_TRACE(c.dark ? "dark" : "light");
        WidgetState state = playingState();
        state.dark = c.dark;
        const NodeQuery button =
            layoutColumn(entryOf(state), WidgetFamily::systemSmall).onlyNode(hasKind("Button"));
        EXPECT_EQ(button["intent"]["type"], "TovanaWidgetControlIntent");
        // The padding lies outside the button, so the 28-point disc takes up 28 + 6 + 6 = 40
        // points in each direction.
        EXPECT_THAT(button.modifierKinds(), ElementsAre("buttonStyle", "padding"));
        for (const char* edge : {"top", "leading", "bottom", "trailing"})
            EXPECT_EQ(button.modifier("padding")[edge], 6) << edge;

        const NodeQuery label = button.child(0);
        EXPECT_THAT(label.modifierKinds(),
                    ElementsAre("font", "foregroundStyle", "frame", "background", "contentShape"));
        EXPECT_EQ(label.modifier("font")["size"], 15);
        EXPECT_EQ(label.modifier("font")["weight"], "bold");
        EXPECT_EQ(label.modifier("foregroundStyle")["color"], c.glyph);
        EXPECT_EQ(label.modifier("frame")["width"], 28);
        EXPECT_EQ(label.modifier("frame")["height"], 28);
        // The disc is the view given to the background modifier, not a child of the label, hence
        // modifierContent().
        const NodeQuery disc = label.modifierContent("background");
        EXPECT_EQ(disc["shape"]["type"], "circle");
        EXPECT_EQ(disc["fill"], c.disc);
        // Only the disc takes taps, not the corners of its frame or the padding.
        EXPECT_EQ(label.modifier("contentShape")["shape"]["type"], "circle");
    }
}

TEST(WidgetControls, FillWidthClampsPercentAndStaysAValidWidth) {
    struct Case {
        double width;
        double percent;
        double fill;
    };
    // Percent counts within 0 to 100: width 150 at 28 gives 150 × 28 / 100 = 42, width 200 at 150
    // gives 200, and at -5 gives 0. A NaN percent fills the full width, while a negative or NaN
    // width gives 0.
    const Case cases[] = {
        {200, 50, 100}, {100, 28, 28},   {150, 28, 42}, {150, 0, 0}, {200, 100, 200}, {200, 150, 200},
        {200, -5, 0},   {200, nan, 200}, {-5, 28, 0},   {-5, 0, 0},  {nan, 50, 0},    {nan, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " percent " + std::to_string(c.percent));
        // The comparison is exact, and NaN equals nothing, so a NaN result fails too.
        EXPECT_EQ(progressFillWidth(c.width, c.percent), c.fill);

        WidgetState state = playingState();
        state.percent = c.percent;
        // Geometry readers are evaluated at this size, so the drawn fill has to match the direct
        // call above for the same width.
        const NodeQuery bar = layoutColumn(entryOf(state), WidgetFamily::systemMedium, {c.width, 3})
                                  .onlyNode(hasKind("GeometryReader"))
                                  .child(0);
        EXPECT_EQ(bar.kind(), "ZStack");
        EXPECT_EQ(bar["alignment"], "leading");
        // A ZStack draws its children back to front: the track comes first and the fill lies over
        // it from the leading edge.
        const NodeQuery track = bar.child(0);
        EXPECT_EQ(track["shape"], json({{"type", "capsule"}, {"style", "continuous"}}));
        EXPECT_EQ(track["fill"], rgb(231, 224, 209));
        EXPECT_THAT(track.modifierKinds(), testing::IsEmpty()) << "the track takes the whole bar";
        const NodeQuery fill = bar.child(1);
        EXPECT_EQ(fill["shape"], json({{"type", "capsule"}, {"style", "continuous"}}));
        EXPECT_EQ(fill["fill"], rgb(63, 138, 124));
        EXPECT_EQ(fill.modifier("frame")["width"], c.fill);
        // Without a height of its own the fill takes the height of the bar.
        EXPECT_TRUE(fill.modifier("frame")["height"].is_null());
    }
}

TEST(WidgetControls, FillWidthMultipliesBeforeDividing) {
    // 100 × (28 / 100) would be 28.000000000000004.
    EXPECT_EQ(progressFillWidth(100, 28), 28.0);
    // Dividing first goes wrong here as well: 300 × (7 / 100) rounds to 21.000000000000004, while
    // 2100 / 100 is exactly 21.
    EXPECT_EQ(progressFillWidth(300, 7), 21.0);
}

}  // namespace
