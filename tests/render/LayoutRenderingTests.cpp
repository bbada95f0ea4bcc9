/*
 * Runs views through the real layout and then the renderer, and checks that the ink lands inside
 * the frames layout chose. Each test lays a view out, searches the resulting tree for the node it
 * cares about, renders the same tree at 3x and compares pixels with that node's frame times three.
 * Because the frame comes from layout and not from the test, the bounds follow whatever size the
 * glyph or text was measured at.
 */
#include "RenderFixtures.h"

#include "platform/layout/Layout.h"

#include <gmock/gmock.h>

#include <functional>

namespace {

const Color accent = Color::rgb8(63, 138, 124);
const Color white = Color::rgb8(255, 255, 255);

// Measures with the same renderer that later draws the tree, so the sizes used for placing and the
// ink drawn have one source.
LayoutTree laidOut(const View& view, Size size) {
    return layout(view, size, EnvironmentValues{}, sharedRenderer().measurer(), Date{});
}

// Finds the first box of the tree whose view satisfies the test.
const LayoutNode* findNode(const LayoutNode& node, const std::function<bool(const LayoutNode&)>& test) {
    // Depth first, a node before its children, so an outer match wins over an inner one; null when
    // nothing matches. The pointer leads into the tree passed in, which must outlive it.
    if (test(node)) return &node;
    for (const LayoutNode& child : node.children) {
        if (const LayoutNode* found = findNode(child, test)) return found;
    }
    return nullptr;
}

TEST(LayoutRendering, GlyphOnADiscDrawsWhereLayoutPlacedIt) {
    const View button = Image::systemName("play.fill")
                            .font(Font::system(15, Font::Weight::bold))
                            .foregroundStyle(white)
                            .frame({.width = 28, .height = 28})
                            .background(Circle().fill(accent));
    const LayoutTree tree = laidOut(button, {40, 40});
    const LayoutNode* glyph = findNode(tree.root, [](const LayoutNode& node) {
        return std::holds_alternative<ImageElement>(node.view.node().content);
    });
    ASSERT_NE(glyph, nullptr);
    const TestImage image = rendered(tree, 3);
    EXPECT_EQ(image.pixelAtPoint(glyph->frame.midX(), glyph->frame.midY(), 3), opaque(255, 255, 255));
    // The 28-point disc is centred in 40 points, so it starts at (40 - 28) / 2 = 6. Two points
    // further in is disc, left of the glyph.
    EXPECT_EQ(image.pixelAtPoint(6 + 2, 20, 3), opaque(63, 138, 124));
    // Inside the disc's box but about 18.4 points from the centre (20, 20), beyond the radius of
    // 14.
    EXPECT_EQ(image.pixelAtPoint(7, 7, 3), clearPixel);
    // The glyph's ink stays in the box layout gave it.
    const int inside = image.inkedPixels(static_cast<int>(glyph->frame.minX() * 3),
                                         static_cast<int>(glyph->frame.minY() * 3),
                                         static_cast<int>(glyph->frame.size.width * 3) + 1,
                                         static_cast<int>(glyph->frame.size.height * 3) + 1);
    // Counted over the whole image, not just the box. Red above 200 leaves out the disc, whose red
    // is 63.
    int whitePixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            whitePixels += image.pixel(x, y).blue > 200 && image.pixel(x, y).red > 200;
    }
    EXPECT_GT(inside, 0);
    EXPECT_LE(whitePixels, inside);
}

TEST(LayoutRendering, TitleCutToTwoLinesStaysInItsFrame) {
    const View title = Text("The Long Conversation About Everything We Never Finished Saying")
                           .font(Font::system(13, Font::Weight::bold))
                           .foregroundStyle(Color::rgb8(27, 36, 38))
                           .lineLimit(2)
                           .multilineTextAlignment(TextAlignment::leading)
                           .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading});
    const LayoutTree tree = laidOut(title, {134, 60});
    const LayoutNode* text = findNode(tree.root, [](const LayoutNode& node) { return !node.lines.empty(); });
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->lines.size(), 2u);
    EXPECT_THAT(text->lines.back().text, ::testing::EndsWith("…"));

    const TestImage image = rendered(tree, 3);
    // Rounded up with one pixel to spare, so a blended edge of the last glyph does not count as
    // spill.
    const int right = static_cast<int>(std::ceil(text->frame.maxX() * 3)) + 1;
    const int below = static_cast<int>(std::ceil(text->frame.maxY() * 3)) + 1;
    EXPECT_EQ(image.inkedPixels(right, 0, image.width(), image.height()), 0);
    EXPECT_EQ(image.inkedPixels(0, below, image.width(), image.height()), 0);
    EXPECT_GT(image.inkedPixels(0, 0, right, below), 0);
}

}  // namespace
