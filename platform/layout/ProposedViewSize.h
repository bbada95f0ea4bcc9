#pragma once

#include "platform/foundation/Geometry.h"

#include <optional>

// What a parent offers a child. Each dimension is either unspecified (the child
// answers with its ideal length), zero (its smallest), a finite length, or infinity
// (its largest).
struct ProposedViewSize {
    std::optional<double> width;
    std::optional<double> height;

    static ProposedViewSize unspecified() { return {}; }
    static ProposedViewSize exactly(Size size) { return {size.width, size.height}; }

    // The size to take where a view fills what it is offered, with a fallback for
    // unspecified dimensions.
    Size replacingUnspecified(Size fallback) const {
        return {width.value_or(fallback.width), height.value_or(fallback.height)};
    }

    bool operator==(const ProposedViewSize&) const = default;
};
