#include "platform/layout/StackLayout.h"

#include <algorithm>
#include <cmath>

namespace {

double flexibility(double smallest, double largest) {
    if (std::isinf(largest)) return infinity;
    return std::max(0.0, largest - smallest);
}

}  // namespace

StackArrangement arrangeStack(LayoutAxis axis, const ProposedViewSize& proposal, double spacing,
                              std::span<const StackMember> members,
                              const std::function<Size(std::size_t, const ProposedViewSize&)>& measure) {
    const std::size_t count = members.size();
    StackArrangement result;
    result.proposals.resize(count);
    result.sizes.resize(count);
    const std::optional<double> length = along(proposal, axis);
    const std::optional<double> cross = across(proposal, axis);
    const double totalSpacing = count > 1 ? spacing * static_cast<double>(count - 1) : 0;

    if (!length) {
        // An ideal stack asks every child for its ideal length.
        for (std::size_t i = 0; i < count; ++i) {
            result.proposals[i] = proposalOnAxis(axis, std::nullopt, cross);
            result.sizes[i] = measure(i, result.proposals[i]);
        }
    } else {
        // 1. Set the spacing and the spacers' minimum lengths aside.
        double remaining = *length - totalSpacing;
        std::vector<std::size_t> spacers, others;
        for (std::size_t i = 0; i < count; ++i) {
            if (members[i].spacerMinLength) {
                spacers.push_back(i);
                remaining -= *members[i].spacerMinLength;
            } else {
                others.push_back(i);
            }
        }

        // 2. Measure each other child's flexibility: how much longer it gets from the
        //    smallest proposal to the largest.
        std::vector<double> flex(count, 0), smallest(count, 0);
        for (const std::size_t i : others) {
            smallest[i] = along(measure(i, proposalOnAxis(axis, 0.0, cross)), axis);
            const double largest = along(measure(i, proposalOnAxis(axis, infinity, cross)), axis);
            flex[i] = flexibility(smallest[i], largest);
        }
        std::stable_sort(others.begin(), others.end(),
                         [&](std::size_t a, std::size_t b) { return flex[a] < flex[b]; });

        // 3. The least flexible child first is offered an equal share of what is left;
        //    what it takes is gone for the ones after it. A child is never offered less
        //    than its smallest length: it takes that much anyway, and the views inside it
        //    (a text beside a fixed tile) would otherwise be squeezed for nothing.
        std::size_t left = others.size();
        for (const std::size_t i : others) {
            double share = std::max(0.0, remaining / static_cast<double>(left--));
            if (std::isfinite(smallest[i])) share = std::max(share, smallest[i]);
            result.proposals[i] = proposalOnAxis(axis, share, cross);
            result.sizes[i] = measure(i, result.proposals[i]);
            remaining -= along(result.sizes[i], axis);
        }

        // 4. The spacers share the rest, their minimums included.
        left = spacers.size();
        for (const std::size_t i : spacers) remaining += *members[i].spacerMinLength;
        for (const std::size_t i : spacers) {
            const double share = std::max(0.0, remaining / static_cast<double>(left--));
            result.proposals[i] = proposalOnAxis(axis, share, cross);
            result.sizes[i] = measure(i, result.proposals[i]);
            remaining -= along(result.sizes[i], axis);
        }
    }

    double total = totalSpacing;
    double widest = 0;
    for (const Size& size : result.sizes) {
        total += along(size, axis);
        widest = std::max(widest, across(size, axis));
    }
    result.size = sizeOnAxis(axis, total, widest);
    return result;
}
