#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/layout/TextMeasurer.h"
#include "platform/ui/Environment.h"
#include "platform/ui/View.h"

#include <string>
#include <vector>

// One box of a laid-out view tree.
//
// Every node of the description that takes part in layout gets a box with its frame
// in the surface's coordinates (points, origin top-left). Modifiers keep their box
// too, so a frame modifier's box is the frame and its subject's box sits inside it.
struct LayoutNode {
    View view;                         // the node this box was made for
    Rect frame;                        // in surface points
    EnvironmentValues environment;     // as resolved at this node
    std::vector<LayoutNode> children;  // modifiers: [subject] or [subject, background/overlay content]

    // Texts: the string shown (localized, or a timer's text at the layout's instant)
    // and its lines as measured.
    std::string text;
    std::vector<TextLine> lines;
};

struct LayoutTree {
    Size surfaceSize;
    Date instant;  // the moment timer-driven views were evaluated for
    LayoutNode root;
};
