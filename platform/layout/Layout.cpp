/*
 * Runs a view through a LayoutEngine in up to three steps: build the item tree, ask its size for a
 * proposal, then place it at an origin derived from that size. The surface overload of layout
 * delegates to the box overload, while sizeThatFits stops after the second step. All of them put
 * the instant into both the engine and the environment, so the two cannot disagree about the time.
 */
#include "platform/layout/Layout.h"

#include "platform/layout/LayoutEngine.h"

#include <cmath>

namespace {

// Takes the environment by value, so the caller's own date stays as it was.
EnvironmentValues at(EnvironmentValues environment, Date instant) {
    environment.date = instant;
    return environment;
}

}  // namespace

LayoutTree layout(const View& view, Size surface, const EnvironmentValues& environment,
                  const TextMeasurer& measurer, Date instant) {
    return layout(view, Rect{{0, 0}, surface}, Alignment::center, surface, environment, measurer, instant);
}

LayoutTree layout(const View& view, const Rect& box, Alignment alignment, Size surface,
                  const EnvironmentValues& environment, const TextMeasurer& measurer, Date instant) {
    LayoutEngine engine(measurer, instant);
    const std::unique_ptr<LayoutItem> root = engine.build(view, at(environment, instant));
    // The same offer goes to size and to place, so the origin is computed from the size the view
    // answers for the proposal it is placed with.
    const ProposedViewSize offer = ProposedViewSize::exactly(box.size);
    Size taken = engine.size(*root, offer);
    // A view that answers with no usable size is laid out as if it took the box.
    if (!std::isfinite(taken.width)) taken.width = box.size.width;
    // Each axis is replaced on its own, so a usable width survives an unusable height. This has to
    // happen before aligned, which would otherwise compute with infinity or NaN.
    if (!std::isfinite(taken.height)) taken.height = box.size.height;
    const Point origin = aligned(box.origin, box.size, taken, alignment);
    LayoutTree tree;
    tree.surfaceSize = surface;
    tree.instant = instant;
    tree.root = engine.place(*root, offer, origin);
    return tree;
}

Size sizeThatFits(const View& view, const ProposedViewSize& proposal, const EnvironmentValues& environment,
                  const TextMeasurer& measurer, Date instant) {
    LayoutEngine engine(measurer, instant);
    const std::unique_ptr<LayoutItem> root = engine.build(view, at(environment, instant));
    // Returned as the engine gives it: unlike layout, a non-finite size is not replaced here.
    return engine.size(*root, proposal);
}
