#pragma once

#include "platform/layout/LayoutTree.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// A broken invariant stops the run like a crash does, so libFuzzer keeps the input
// that broke it; the message says which one it was.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// Every box of a laid-out tree has a finite origin and a finite size of at least zero,
// whatever the values the views were made from.
inline bool framesAreFinite(const LayoutNode& node) {
    const Rect& frame = node.frame;
    if (!std::isfinite(frame.origin.x) || !std::isfinite(frame.origin.y) ||
        !std::isfinite(frame.size.width) || !std::isfinite(frame.size.height) || frame.size.width < 0 ||
        frame.size.height < 0)
        return false;
    for (const LayoutNode& child : node.children)
        if (!framesAreFinite(child)) return false;
    return true;
}
