#pragma once

#include "platform/ui/Environment.h"
#include "platform/ui/View.h"

// Applies an environment modifier (font, foreground style, line limit, alignment,
// tint, styles, widget family) to the values its subtree sees. Walking a tree from
// the root and applying every modifier on the way down gives each node the values
// of its nearest settings. Returns false, changing nothing, for any other node.
bool applyEnvironmentModifier(const ViewNode& node, EnvironmentValues& environment);
