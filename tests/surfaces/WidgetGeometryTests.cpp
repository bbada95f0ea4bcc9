// Where the home-screen widget's pieces land on the default device (393 × 852 points at
// 3×: small 158 × 158, medium 338 × 158, large 338 × 354), laid out from the provider's
// entry with the fixed-advance measurer, so every number is exact: narrow characters
// advance 0.6 of the font size, wide ones 1.0, and lines are 1.2 high.

#include "tests/surfaces/SurfaceTesting.h"

#include "platform/render/Renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string ellipsis = "…";

// Forty-five wide characters: three lines of the large title (18 a line at 17 points in
// 310), three of the medium one (15 at 15 points in 226), five of the small one.
const std::string longTitle =
    "在城市边缘种一片森林：从第一棵树到整片林子的十年，邻居们一起浇水记录等待它们慢慢长大";

JSON with(JSON state, const JSON& changes) {
    for (const auto& [key, value] : changes.items()) state[key] = value;
    return state;
}

TEST(WidgetGeometry, SmallArtworkSpansThePaddedWidthWithTheDiscInItsCorner) {
    struct Case {
        const char* name;
        JSON changes;
        bool artwork;
        std::vector<Rect> discs;
    };
    // The disc sits 6 in from the tile's bottom and trailing edges: 146 - 6 - 28 = 112
    // and 86 - 6 - 28 = 52. An empty state has no button, and the tile stays as it was.
    const Rect disc{{112, 52}, {28, 28}};
    const std::vector<Case> cases = {
        {"artwork", JSON::object(), true, {disc}},
        {"placeholder", JSON::object(), false, {disc}},
        {"empty", {{"empty", true}}, true, {}},
    };
    for (const Case& c : cases) {
        WidgetContainer container;
        container.write(with(widgetState(), c.changes),
                        c.artwork ? std::optional(artworkPNG(60, 60)) : std::nullopt);
        const LaidOutSurface surface = RealSurfaces::shared().widget(WidgetFamily::systemSmall);
        EXPECT_EQ(tileFrame(surface), (Rect{{12, 12}, {134, 74}})) << c.name;
        EXPECT_EQ(framesOf(surface, isButton("toggle")), c.discs) << c.name;
    }
}

TEST(WidgetGeometry, MediumArtworkIsSquareAndTheTitlesTakeTheRestOfTheRow) {
    WidgetContainer container;
    container.write(widgetState());
    const LaidOutSurface surface = RealSurfaces::shared().widget(WidgetFamily::systemMedium);
    // 312 inside the padding, less the 74 of the artwork and the spacing of 12, is 226.
    // The column of 18 + 2 + 2 + 13.2 is centred beside the artwork; the podcast line
    // sits 4 under the title and both start at the column's leading edge.
    const std::vector<Rect> frames = {
        tileFrame(surface),
        frameOf(surface, around(isFlexFrame(), isStack(StackElement::Axis::vertical)), "titles column"),
        frameOf(surface, isText("林间"), "title"),
        frameOf(surface, isText("慢谈林间"), "podcast line"),
    };
    EXPECT_EQ(frames, (std::vector<Rect>{
                          {{13, 13}, {74, 74}},
                          {{99, 32.4}, {226, 35.2}},
                          {{99, 32.4}, {30, 18}},
                          {{99, 54.4}, {44, 13.2}},
                      }));
}

TEST(WidgetGeometry, LargeArtworkAbsorbsAllFreeHeight) {
    // The column is 326 high inside the padding. Title (12 + 20.4) and podcast line
    // (3 + 14.4) are always there; the button row takes 4 + 34, the bar 3 + 3 and the
    // time text 4 + 12. Whatever is absent, the artwork grows by.
    struct Case {
        const char* name;
        JSON changes;
        double artworkHeight;
    };
    const std::vector<Case> cases = {
        {"everything", JSON::object(), 216.2},
        {"no buttons", {{"empty", true}}, 254.2},
        {"no bar", {{"hasProgress", false}}, 222.2},
        {"no bar and no time", {{"hasProgress", false}, {"time", ""}}, 238.2},
    };
    for (const Case& c : cases) {
        WidgetContainer container;
        container.write(with(widgetState(), c.changes));
        const LaidOutSurface surface = RealSurfaces::shared().widget(WidgetFamily::systemLarge);
        EXPECT_EQ(tileFrame(surface), (Rect{{14, 14}, {310, c.artworkHeight}})) << c.name;
    }
}

TEST(WidgetGeometry, RowButtonsAreTheGlyphSizePlus14By10) {
    WidgetContainer container;
    container.write(widgetState());
    const auto buttons = [](const LaidOutSurface& surface) {
        std::vector<Rect> frames;
        for (const char* command : {"previous", "toggle", "next"})
            frames.push_back(frameOf(surface, isButton(command), command));
        return frames;
    };
    // Medium: 17-point glyphs, 31 × 27, from the leading edge, 14 apart, 4 under the top row.
    EXPECT_EQ(buttons(RealSurfaces::shared().widget(WidgetFamily::systemMedium)),
              (std::vector<Rect>{{{13, 91}, {31, 27}}, {{58, 91}, {31, 27}}, {{103, 91}, {31, 27}}}));
    // Large: 24-point glyphs, 38 × 34, the row of 142 centred in the 310 of the column.
    EXPECT_EQ(buttons(RealSurfaces::shared().widget(WidgetFamily::systemLarge)),
              (std::vector<Rect>{{{98, 284}, {38, 34}}, {{150, 284}, {38, 34}}, {{202, 284}, {38, 34}}}));
}

TEST(WidgetGeometry, ProgressFillIsItsShareOfTheFullWidthBar) {
    struct Case {
        WidgetFamily family;
        double percent;
        std::vector<Rect> capsules;  // track, fill
    };
    // The bar spans the padded width, 3 high; the fill starts at its leading edge.
    const std::vector<Case> cases = {
        {WidgetFamily::systemSmall, 28, {{{12, 127}, {134, 3}}, {{12, 127}, {37.52, 3}}}},
        {WidgetFamily::systemMedium, 28, {{{13, 126}, {312, 3}}, {{13, 126}, {87.36, 3}}}},
        {WidgetFamily::systemLarge, 28, {{{14, 321}, {310, 3}}, {{14, 321}, {86.8, 3}}}},
        {WidgetFamily::systemMedium, 150, {{{13, 126}, {312, 3}}, {{13, 126}, {312, 3}}}},
        {WidgetFamily::systemMedium, -5, {{{13, 126}, {312, 3}}, {{13, 126}, {0, 3}}}},
    };
    for (const Case& c : cases) {
        WidgetContainer container;
        container.write(with(widgetState(), {{"percent", c.percent}}));
        const LaidOutSurface surface = RealSurfaces::shared().widget(c.family);
        EXPECT_EQ(framesOf(surface, isShape(Shape::Kind::capsule)), c.capsules)
            << widgetFamilyName(c.family) << " at " << c.percent << " %";
    }
}

TEST(WidgetGeometry, LongTitleIsCutToTwoLinesWithAnEllipsis) {
    struct Case {
        WidgetFamily family;
        JSON changes;
        double fontSize;
    };
    // The small widget has room for a second line only without the bar and the time
    // text: with them, its 134 points hold one line of 13-point title.
    const std::vector<Case> cases = {
        {WidgetFamily::systemSmall, {{"hasProgress", false}, {"time", ""}}, 13},
        {WidgetFamily::systemMedium, JSON::object(), 15},
        {WidgetFamily::systemLarge, JSON::object(), 17},
    };
    for (const Case& c : cases) {
        WidgetContainer container;
        container.write(with(widgetState(), with(c.changes, {{"title", longTitle}})));
        const LaidOutSurface surface = RealSurfaces::shared().widget(c.family);
        const std::vector<const LayoutNode*> titles = findAll(surface, isText(longTitle));
        ASSERT_EQ(titles.size(), 1u) << widgetFamilyName(c.family);
        const LayoutNode& title = *titles.front();
        ASSERT_EQ(title.lines.size(), 2u) << widgetFamilyName(c.family);
        EXPECT_TRUE(title.lines.back().text.ends_with(ellipsis)) << title.lines.back().text;
        EXPECT_FALSE(title.lines.front().text.ends_with(ellipsis)) << title.lines.front().text;
        EXPECT_DOUBLE_EQ(title.frame.size.height, 2 * 1.2 * c.fontSize) << widgetFamilyName(c.family);
    }
}

TEST(WidgetGeometry, LongTitleDrawnWithPangoKeepsTwoLinesAboveThePodcastLine) {
    const Renderer renderer;
    for (const WidgetFamily family : {WidgetFamily::systemMedium, WidgetFamily::systemLarge}) {
        WidgetContainer container;
        container.write(with(widgetState(), {{"title", longTitle}}));
        const LaidOutSurface surface = RealSurfaces::shared().widget(family, renderer.measurer());
        const std::vector<const LayoutNode*> titles = findAll(surface, isText(longTitle));
        ASSERT_EQ(titles.size(), 1u) << widgetFamilyName(family);
        const LayoutNode& title = *titles.front();
        ASSERT_EQ(title.lines.size(), 2u) << widgetFamilyName(family);
        EXPECT_TRUE(title.lines.back().text.ends_with(ellipsis)) << title.lines.back().text;
        const Rect block = frameOf(surface, around(isFlexFrame(), isText(longTitle)), "title block");
        for (const TextLine& line : title.lines)
            EXPECT_LE(title.frame.minX() + line.width, block.maxX() + 0.01);
        EXPECT_LE(title.frame.maxY(), frameOf(surface, isText("慢谈林间"), "podcast line").minY())
            << widgetFamilyName(family);
    }
}

}  // namespace
