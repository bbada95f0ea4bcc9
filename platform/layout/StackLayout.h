#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/layout/ProposedViewSize.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// The spacing between adjacent children of a stack that sets none, and the smallest
// length of a spacer that sets none.
inline constexpr double defaultSpacing = 8;

enum class LayoutAxis { horizontal, vertical };

inline std::optional<double> along(const ProposedViewSize& proposal, LayoutAxis axis) {
    return axis == LayoutAxis::horizontal ? proposal.width : proposal.height;
}
inline std::optional<double> across(const ProposedViewSize& proposal, LayoutAxis axis) {
    return axis == LayoutAxis::horizontal ? proposal.height : proposal.width;
}
inline double along(Size size, LayoutAxis axis) {
    return axis == LayoutAxis::horizontal ? size.width : size.height;
}
inline double across(Size size, LayoutAxis axis) {
    return axis == LayoutAxis::horizontal ? size.height : size.width;
}
inline ProposedViewSize proposalOnAxis(LayoutAxis axis, std::optional<double> length,
                                       std::optional<double> cross) {
    return axis == LayoutAxis::horizontal ? ProposedViewSize{length, cross} : ProposedViewSize{cross, length};
}
inline Size sizeOnAxis(LayoutAxis axis, double length, double cross) {
    return axis == LayoutAxis::horizontal ? Size{length, cross} : Size{cross, length};
}

// One child of a stack as the division sees it: spacers are set apart, because they
// take what the others leave.
struct StackMember {
    std::optional<double> spacerMinLength;  // set for spacers only
};

// What a stack proposed to each child, what each answered, and the stack's own size.
struct StackArrangement {
    std::vector<ProposedViewSize> proposals;
    std::vector<Size> sizes;
    Size size;
};

// Divides a stack's length among its children.
//
// measure(i, proposal) asks child i for its size. The children other than spacers are
// asked in the order of their flexibility, least flexible first, each for an equal
// share of what is left (never less than its own smallest length); spacers then share
// the remainder, each at least its minimum.
// The stack is as long as its children and spacing together and as wide as its widest
// child.
StackArrangement arrangeStack(LayoutAxis axis, const ProposedViewSize& proposal, double spacing,
                              std::span<const StackMember> members,
                              const std::function<Size(std::size_t, const ProposedViewSize&)>& measure);
