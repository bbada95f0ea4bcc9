#include "platform/layout/HitTest.h"

#include "platform/layout/PixelGrid.h"

#include <algorithm>
#include <cmath>

namespace {

bool roundedContains(const Rect& box, double rx, double ry, Point p) {
    if (!box.contains(p)) return false;
    rx = std::clamp(rx, 0.0, box.size.width / 2);
    ry = std::clamp(ry, 0.0, box.size.height / 2);
    if (rx <= 0 || ry <= 0) return true;
    // Outside the corner squares the box covers the point; inside one, the quarter
    // ellipse of that corner decides.
    const double cx = std::clamp(p.x, box.minX() + rx, box.maxX() - rx);
    const double cy = std::clamp(p.y, box.minY() + ry, box.maxY() - ry);
    if (cx == p.x || cy == p.y) return true;
    const double dx = (p.x - cx) / rx, dy = (p.y - cy) / ry;
    return dx * dx + dy * dy <= 1;
}

// The shape that takes a button's taps, and the box it is drawn in.
struct HitArea {
    Shape shape;
    Rect box;
};

// In the frames as drawn, on the pixel grid, so a tap lands on what the eye sees.
HitArea hitArea(const LayoutNode& button, const PixelGrid& grid) {
    if (button.children.empty()) return {Rectangle(), grid.aligned(button.frame)};
    const LayoutNode& label = button.children.front();
    for (const LayoutNode* node = &label; node->view.node().isModifier() && !node->children.empty();
         node = &node->children.front()) {
        if (const auto* shape = std::get_if<ContentShapeModifier>(&node->view.node().content))
            return {shape->shape, grid.aligned(node->frame)};
    }
    return {Rectangle(), grid.aligned(label.frame)};
}

std::shared_ptr<const ButtonIntent> hit(const LayoutNode& node, Point point, const PixelGrid& grid) {
    // Front-most first: later children are drawn over earlier ones, except that a
    // background lies behind its subject.
    const bool behind = std::holds_alternative<BackgroundModifier>(node.view.node().content);
    const std::size_t count = node.children.size();
    for (std::size_t i = 0; i < count; ++i) {
        const LayoutNode& child = node.children[behind ? i : count - 1 - i];
        if (auto intent = hit(child, point, grid)) return intent;
    }
    if (const auto* button = std::get_if<ButtonElement>(&node.view.node().content)) {
        const HitArea area = hitArea(node, grid);
        if (button->intent && shapeContains(area.shape, area.box, point)) return button->intent;
    }
    return nullptr;
}

}  // namespace

bool shapeContains(const Shape& shape, const Rect& box, Point point) {
    switch (shape.kind) {
        case Shape::Kind::rectangle:
            return box.contains(point);
        case Shape::Kind::circle: {
            const double radius = std::min(box.size.width, box.size.height) / 2;
            return std::hypot(point.x - box.midX(), point.y - box.midY()) <= radius;
        }
        case Shape::Kind::capsule: {
            const double radius = std::min(box.size.width, box.size.height) / 2;
            return roundedContains(box, radius, radius, point);
        }
        case Shape::Kind::roundedRectangle:
            return roundedContains(box, shape.cornerSize.width, shape.cornerSize.height, point);
    }
    return false;
}

std::shared_ptr<const ButtonIntent> hitTest(const LayoutTree& tree, Point point, double scale) {
    return hit(tree.root, point, PixelGrid(scale));
}
