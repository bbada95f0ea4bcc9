#pragma once

#include "platform/render/Renderer.h"
#include "tests/support/TestImage.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// Hand-made layout trees: each box placed where a test wants it, so the pixels
// drawn can be checked against known frames.
inline LayoutNode placed(View view, Rect frame, std::vector<LayoutNode> children = {},
                         EnvironmentValues environment = {}) {
    LayoutNode node;
    node.view = std::move(view);
    node.frame = frame;
    node.environment = std::move(environment);
    node.children = std::move(children);
    return node;
}

// A depth stack the size of the surface, holding the given boxes back to front.
inline LayoutTree surfaceOf(Size size, std::vector<LayoutNode> boxes, Date instant = {}) {
    LayoutTree tree;
    tree.surfaceSize = size;
    tree.instant = instant;
    tree.root = placed(ZStack({}), Rect{{0, 0}, size}, std::move(boxes));
    return tree;
}

inline const Renderer& sharedRenderer() {
    static const Renderer renderer;
    return renderer;
}

inline TestImage rendered(const LayoutTree& tree, double scale, RenderSurface surface = {}) {
    surface.size = tree.surfaceSize;
    surface.scale = scale;
    Expected<Data> png = sharedRenderer().renderPNG(surface, tree);
    EXPECT_TRUE(png.hasValue()) << (png ? "" : png.error().message);
    if (!png) return {};
    Expected<TestImage> image = TestImage::fromPNG(*png);
    EXPECT_TRUE(image.hasValue());
    return image ? *image : TestImage{};
}

inline Pixel opaque(int red, int green, int blue) {
    return {red, green, blue, 255};
}
inline constexpr Pixel clearPixel{0, 0, 0, 0};
