/*
 * Checks the values that the view-building calls produce by reading the finished nodes directly,
 * without dumping or drawing them. Optional children have to vanish while a list is built.
 * Modifier-like calls on images and colours have to return changed copies and leave their source
 * alone.
 */
#include "platform/ui/View.h"

#include <gtest/gtest.h>

namespace {

TEST(ViewBuilder, AbsentChildrenAreDropped) {
    const View tree = VStack({
        Text("first"),
        when(false, [] { return Text("hidden"); }),
        std::nullopt,
        when(true, [] { return Text("shown"); }),
    });
    ASSERT_EQ(tree.node().children.size(), 2u);
    EXPECT_EQ(std::get<TextElement>(tree.node().children[0].node().content).string, "first");
    EXPECT_EQ(std::get<TextElement>(tree.node().children[1].node().content).string, "shown");

    ViewList rows{Text("a")};
    rows.append(std::nullopt);
    // The nested list is spliced in flat and its empty entry dropped: "a", then "b" and "c", make
    // three.
    rows.append(ViewList{Text("b"), std::nullopt, Text("c")});
    EXPECT_EQ(rows.views().size(), 3u);
}

TEST(ViewBuilder, ResizableCopiesTheImageNodeInsteadOfWrappingIt) {
    const View image = Image::systemName("waveform");
    const View resized = image.resizable({.top = 1}, ResizingMode::tile);
    ASSERT_FALSE(resized.node().isModifier());
    const auto& element = std::get<ImageElement>(resized.node().content);
    EXPECT_TRUE(element.resizable);
    EXPECT_EQ(element.capInsets, (EdgeInsets{.top = 1}));
    EXPECT_EQ(element.resizingMode, ResizingMode::tile);
    EXPECT_FALSE(std::get<ImageElement>(image.node().content).resizable) << "the original stays as it was";

    const View text = Text("not an image");
    // A view that is not an image comes back as the very same node, with no copy or wrapper.
    EXPECT_EQ(text.resizable().nodePointer(), text.nodePointer());
}

TEST(ViewBuilder, ColorOpacityMultipliesAndKeepsTheComponents) {
    const Color accent = Color::rgb8(63, 138, 124);
    const Color faded = accent.opacity(0.5).opacity(0.5);
    // Opacities multiply, 0.5 * 0.5 = 0.25; replacing the old value would leave 0.5.
    EXPECT_DOUBLE_EQ(faded.alpha(), 0.25);
    EXPECT_EQ(faded.red(), accent.red());
    EXPECT_EQ(faded.red8(), 63);
    EXPECT_EQ(faded.green8(), 138);
    EXPECT_EQ(faded.blue8(), 124);
}

}  // namespace
