/*
 * Turns a laid-out tree into JSON without changing it. dumpLayout writes the surface size and
 * hands the root to dumpLayoutNode, which walks down through the children by calling itself. For
 * each box it asks kindName what to call the content and whether the node should be merged into
 * what it wraps, and it passes the frame's numbers through dumpLength so that small rounding
 * differences don't show. Nothing is kept between calls.
 */
#include "platform/layout/LayoutDump.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

using nlohmann::json;

namespace {

// Joins several lambdas into one object by inheriting their call operators, so std::visit picks
// the lambda whose parameter matches the alternative held.
template <class... T>
struct Overloaded : T... {
    using T::operator()...;
};
// Lets the braces at the call site deduce the lambda types, which have no names to write out.
template <class... T>
Overloaded(T...) -> Overloaded<T...>;

// The kind a dump names a node by; an empty name marks a modifier that is folded
// into its subject's entry under a name of its own.
struct KindName {
    // Points at a string literal, so it stays valid after the KindName is gone.
    const char* name;
    // When set, the name goes to the "modifiers" list of the box inside instead of becoming a
    // "kind" of its own.
    bool folded = false;
};

// There is no catch-all lambda, so a new alternative of ViewContent without an entry here stops
// the build instead of getting a wrong name. A kind may be marked folded only if its box equals
// its subject's, because the dump drops the outer frame.
KindName kindName(const ViewContent& content) {
    return std::visit(Overloaded{
                          [](const EmptyElement&) { return KindName{"EmptyView"}; },
                          [](const StackElement& s) {
                              return KindName{s.axis == StackElement::Axis::vertical     ? "VStack"
                                              : s.axis == StackElement::Axis::horizontal ? "HStack"
                                                                                         : "ZStack"};
                          },
                          [](const GroupElement&) { return KindName{"Group"}; },
                          [](const SpacerElement&) { return KindName{"Spacer"}; },
                          [](const TextElement&) { return KindName{"Text"}; },
                          [](const ImageElement&) { return KindName{"Image"}; },
                          [](const ShapeElement&) { return KindName{"Shape"}; },
                          [](const ColorElement&) { return KindName{"Color"}; },
                          [](const GeometryReaderElement&) { return KindName{"GeometryReader"}; },
                          [](const EnvironmentReaderElement&) { return KindName{"EnvironmentReader"}; },
                          [](const ProgressViewElement&) { return KindName{"ProgressView"}; },
                          [](const ButtonElement&) { return KindName{"Button"}; },
                          [](const FontModifier&) {
                              return KindName{"font", true};
                          },
                          [](const ForegroundStyleModifier&) {
                              return KindName{"foregroundStyle", true};
                          },
                          [](const LineLimitModifier&) {
                              return KindName{"lineLimit", true};
                          },
                          [](const MultilineTextAlignmentModifier&) {
                              return KindName{"multilineTextAlignment", true};
                          },
                          [](const TintModifier&) {
                              return KindName{"tint", true};
                          },
                          [](const ProgressViewStyleModifier&) {
                              return KindName{"progressViewStyle", true};
                          },
                          [](const ButtonStyleModifier&) {
                              return KindName{"buttonStyle", true};
                          },
                          [](const WidgetFamilyModifier&) {
                              return KindName{"widgetFamily", true};
                          },
                          [](const FrameModifier&) { return KindName{"frame"}; },
                          [](const FlexFrameModifier&) { return KindName{"flexFrame"}; },
                          [](const PaddingModifier&) { return KindName{"padding"}; },
                          [](const BackgroundModifier&) { return KindName{"background"}; },
                          [](const OverlayModifier&) { return KindName{"overlay"}; },
                          [](const ContentShapeModifier&) {
                              // Can be folded because the layout engine gives it its subject's
                              // size and origin, although a group under it does not join the stack
                              // around it.
                              return KindName{"contentShape", true};
                          },
                          [](const AspectRatioModifier&) { return KindName{"aspectRatio"}; },
                          [](const ClipShapeModifier&) {
                              return KindName{"clipShape", true};
                          },
                          [](const WidgetURLModifier&) {
                              return KindName{"widgetURL", true};
                          },
                          [](const ContainerBackgroundModifier&) {
                              return KindName{"containerBackground", true};
                          },
                          [](const ActivityBackgroundTintModifier&) {
                              return KindName{"activityBackgroundTint", true};
                          },
                          [](const ActivitySystemActionForegroundColorModifier&) {
                              return KindName{"activitySystemActionForegroundColor", true};
                          },
                      },
                      content);
}

}  // namespace

json dumpLength(double length) {
    // JSON has no number for infinity or NaN, so these are written as strings.
    if (!std::isfinite(length))
        return std::isnan(length) ? json("nan") : json(length > 0 ? "infinity" : "-infinity");
    // 33.3333 becomes 3333.33, rounds to 3333 and ends as 33.33.
    const double rounded = std::round(length * 100) / 100;
    // The bound keeps the cast well inside the 64-bit range; larger whole values stay doubles. A
    // tiny negative such as -0.001 rounds to negative zero and comes out as plain 0.
    if (rounded == std::trunc(rounded) && std::fabs(rounded) < 1e15)
        return static_cast<std::int64_t>(rounded);
    return rounded;
}

json dumpLayoutNode(const LayoutNode& outer) {
    std::vector<std::string> folded;
    const LayoutNode* node = &outer;
    // Steps inward through folded modifiers, collecting their names outermost first. A folded
    // modifier without children ends the walk too, and its own name then becomes the "kind".
    while (kindName(node->view.node().content).folded && !node->children.empty()) {
        folded.emplace_back(kindName(node->view.node().content).name);
        node = &node->children.front();
    }
    // From here on everything is read from the node the walk ended at, not from outer.
    const ViewContent& content = node->view.node().content;
    json result;
    result["kind"] = kindName(content).name;
    const Rect& f = node->frame;
    result["frame"] = {dumpLength(f.origin.x), dumpLength(f.origin.y), dumpLength(f.size.width),
                       dumpLength(f.size.height)};
    if (std::holds_alternative<TextElement>(content)) {
        result["text"] = node->text;
        // Starts as an explicit array so that a text without lines gives [] and not null.
        json lines = json::array();
        for (const TextLine& line : node->lines) lines.push_back(line.text);
        result["lines"] = std::move(lines);
    }
    if (const auto* image = std::get_if<ImageElement>(&content); image && !image->systemName.empty())
        result["systemName"] = image->systemName;
    // For a tint around a font around a text, the walk collects tint, font and the dump lists
    // font, tint.
    if (!folded.empty()) {
        // Listed innermost first, as the view dump lists modifiers.
        result["modifiers"] = std::vector<std::string>(folded.rbegin(), folded.rend());
    }
    if (!node->children.empty()) {
        json children = json::array();
        // These are the children of the innermost node, so folded layers never appear as boxes
        // between parent and child.
        for (const LayoutNode& child : node->children) children.push_back(dumpLayoutNode(child));
        result["children"] = std::move(children);
    }
    return result;
}

json dumpLayout(const LayoutTree& tree) {
    // nlohmann reads a braced list as an object when its elements are pairs that start with a
    // string, and as an array otherwise. The outer list therefore becomes an object and the two
    // lengths an array.
    return {{"surface", {dumpLength(tree.surfaceSize.width), dumpLength(tree.surfaceSize.height)}},
            {"root", dumpLayoutNode(tree.root)}};
}
