/*
 * Checks the artwork tile and the title of a widget in its small, medium and large families. Most
 * tests query the view tree that layoutColumn gives for an entry and compare modifiers in order,
 * innermost first, since order decides what gets clipped or framed. One test instead runs the real
 * layout and compares box positions, which the view tree alone cannot show. The table of tiles is
 * shared by the placeholder and artwork tests, so both must agree on radius and frames.
 */
#include "platform/layout/FixedAdvanceTextMeasurer.h"
#include "platform/layout/Layout.h"
#include "tests/support/ViewQuery.h"
#include "tests/widget_views/WidgetViewFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using nlohmann::json;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// A wide cover, so that filling a square tile overflows it on both sides.
std::shared_ptr<const UIImage> wideArtwork() {
    // A failed encode gives null, so callers must check: an entry without artwork shows the
    // placeholder, which has no clipShape to find.
    const Expected<Data> jpeg = UIImage::jpegData(Bitmap::blank(120, 60), 0.8);
    return jpeg ? UIImage::fromData(jpeg.value()) : nullptr;
}

struct FamilyTile {
    WidgetFamily family;
    double radius;
    // Appended after the tile's own modifiers and compared in sequence, so swapping two entries
    // fails the tests even when the set is the same.
    std::vector<std::string> frames;  // the layout's frames around the tile, innermost first
};

const FamilyTile familyTiles[] = {
    {WidgetFamily::systemSmall, 10, {"flexFrame", "frame"}},
    {WidgetFamily::systemMedium, 8, {"frame"}},
    {WidgetFamily::systemLarge, 12, {"flexFrame"}},
};

json continuousRoundedRectangle(double radius) {
    return {{"type", "roundedRectangle"}, {"cornerSize", {radius, radius}}, {"style", "continuous"}};
}

TEST(WidgetBlocks, WithoutArtworkTheTileIsASurfacePlaceholderWithAWaveform) {
    WidgetState state = playingState();
    // The surface and glyph colours expected below belong to the dark state.
    state.dark = true;
    for (const FamilyTile& c : familyTiles) {
        SCOPED_TRACE(std::string(widgetFamilyName(c.family)));
        const NodeQuery tile = layoutColumn(entryOf(state), c.family).firstNode(hasKind("Shape"));
        EXPECT_EQ(tile["shape"], continuousRoundedRectangle(c.radius));
        EXPECT_EQ(tile["fill"], rgb(31, 42, 46));
        // The glyph's overlay comes before the frames: the small family expects overlay,
        // flexFrame, frame.
        std::vector<std::string> modifiers = {"overlay"};
        modifiers.insert(modifiers.end(), c.frames.begin(), c.frames.end());
        EXPECT_THAT(tile.modifierKinds(), ElementsAreArray(modifiers));
        EXPECT_EQ(tile.modifier("overlay")["alignment"], "center");

        const NodeQuery glyph = tile.modifierContent("overlay");
        EXPECT_EQ(glyph["systemName"], "waveform");
        EXPECT_EQ(glyph.modifier("font")["size"], 26);
        EXPECT_EQ(glyph.modifier("font")["weight"], "medium");
        EXPECT_EQ(glyph.modifier("foregroundStyle")["color"], rgb(127, 209, 192));
    }
}

// The image fills a clear view that takes the layout's frame, and the clip is applied
// to that view, inside the frame: a cover that is not square is cut at the tile's
// edges instead of spilling over the titles beside or below it.
TEST(WidgetBlocks, ArtworkFillsTheTileAndIsClippedAtItsFrame) {
    const std::shared_ptr<const UIImage> art = wideArtwork();
    ASSERT_TRUE(art);
    for (const FamilyTile& c : familyTiles) {
        SCOPED_TRACE(std::string(widgetFamilyName(c.family)));
        const NodeQuery column = layoutColumn(entryOf(playingState(), art), c.family);
        // Artwork replaces the placeholder entirely; a waveform left anywhere in the column fails
        // here.
        EXPECT_TRUE(column.allNodes(hasSystemName("waveform")).empty());

        const NodeQuery tile = column.onlyNode(hasModifier("clipShape"));
        EXPECT_EQ(tile.kind(), "Color");
        EXPECT_EQ(tile["color"]["opacity"], 0);
        std::vector<std::string> modifiers = {"overlay", "clipShape"};
        modifiers.insert(modifiers.end(), c.frames.begin(), c.frames.end());
        EXPECT_THAT(tile.modifierKinds(), ElementsAreArray(modifiers));
        EXPECT_EQ(tile.modifier("clipShape")["shape"], continuousRoundedRectangle(c.radius));
        EXPECT_EQ(tile.modifier("clipShape")["fillStyle"], json({{"eoFill", false}, {"antialiased", true}}));

        const NodeQuery image = tile.modifierContent("overlay");
        EXPECT_EQ(image["uiImage"], json({{"width", 120}, {"height", 60}}));
        EXPECT_EQ(image["resizable"], true);
        EXPECT_EQ(image["resizingMode"], "stretch");
        EXPECT_THAT(image.modifierKinds(), ElementsAre("aspectRatio"));
        // A null ratio keeps the image's own proportions, here 2:1; a fixed number would distort
        // covers of another shape.
        EXPECT_TRUE(image.modifier("aspectRatio")["ratio"].is_null());
        EXPECT_EQ(image.modifier("aspectRatio")["contentMode"], "fill");
    }
}

template <class Content>
const LayoutNode* firstBoxOf(const LayoutNode& node) {
    // The node is tested before its children, so of nested matches the outermost wins. The result
    // points into the tree and is valid only while that tree lives.
    if (std::holds_alternative<Content>(node.view.node().content)) return &node;
    for (const LayoutNode& child : node.children)
        if (const LayoutNode* found = firstBoxOf<Content>(child)) return found;
    return nullptr;
}

// Laid out, a 2:1 cover fills the medium tile 148 wide, and the clip that cuts it is
// the tile's own 74 × 74 box, which ends 12 before the titles begin.
TEST(WidgetBlocks, WideArtworkIsCutAtTheTileInsteadOfSpillingOverTheTitles) {
    EnvironmentValues environment;
    environment.widgetFamily = WidgetFamily::systemMedium;
    const FixedAdvanceTextMeasurer measurer;
    const LayoutTree tree = layout(TovanaWidgetView{entryOf(playingState(), wideArtwork())}.body(),
                                   {364, 170}, environment, measurer, Date());

    const LayoutNode* clip = firstBoxOf<ClipShapeModifier>(tree.root);
    const LayoutNode* image = firstBoxOf<ImageElement>(tree.root);
    const LayoutNode* title = firstBoxOf<TextElement>(tree.root);
    // The search returns null when nothing matches, so this must stop the test before the boxes
    // are dereferenced.
    ASSERT_TRUE(clip && image && title);
    EXPECT_EQ(clip->frame.size, (Size{74, 74}));
    EXPECT_EQ(clip->frame.minX(), 13);
    // Filling takes the larger scale, max(74/120, 74/60), so 120 × 60 becomes 148 × 74.
    EXPECT_EQ(image->frame.size, (Size{148, 74}));
    // Shared centres split the overflow evenly: (148 - 74) / 2 = 37 is cut on each side.
    EXPECT_EQ(image->frame.midX(), clip->frame.midX());
    // The clip ends at 13 + 74 = 87, so the title starts at 99 or later. The unclipped image would
    // reach 124 and cover its beginning.
    EXPECT_GE(title->frame.minX(), clip->frame.maxX() + 12);
}

TEST(WidgetBlocks, TitleIsBoldVerbatimAndCutToTwoLinesAtTheLeadingEdge) {
    struct Case {
        WidgetFamily family;
        double size;
    };
    WidgetState state = playingState();
    state.title = "Tovana · 继续收听";  // a localized key, shown as it is written
    for (const Case& c : {Case{WidgetFamily::systemSmall, 13}, Case{WidgetFamily::systemMedium, 15},
                          Case{WidgetFamily::systemLarge, 17}}) {
        SCOPED_TRACE(std::string(widgetFamilyName(c.family)));
        const NodeQuery title = layoutColumn(entryOf(state), c.family).onlyNode(hasText(state.title));
        EXPECT_EQ(title["verbatim"], state.title);
        const std::vector<std::string> kinds = title.modifierKinds();
        // Guards the begin() + 5 below, which would run past the end of a shorter list.
        ASSERT_GE(kinds.size(), 5u);
        // Only the five innermost modifiers are pinned; the layout may add others outside them.
        EXPECT_THAT(
            std::vector(kinds.begin(), kinds.begin() + 5),
            ElementsAre("font", "foregroundStyle", "lineLimit", "multilineTextAlignment", "flexFrame"));
        EXPECT_EQ(title.modifier("font")["size"], c.size);
        EXPECT_EQ(title.modifier("font")["weight"], "bold");
        EXPECT_EQ(title.modifier("foregroundStyle")["color"], rgb(27, 36, 38));
        EXPECT_EQ(title.modifier("lineLimit")["lines"], 2);
        EXPECT_EQ(title.modifier("multilineTextAlignment")["alignment"], "leading");
        // The frame takes the full width and puts a short title at its leading edge;
        // multilineTextAlignment only lines up wrapped lines with one another.
        EXPECT_EQ(title.modifier("flexFrame")["maxWidth"], "infinity");
        EXPECT_EQ(title.modifier("flexFrame")["alignment"], "leading");
    }
}

}  // namespace
