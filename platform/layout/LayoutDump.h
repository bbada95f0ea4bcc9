#pragma once

#include "platform/layout/LayoutTree.h"

#include <nlohmann/json.hpp>

// The JSON form of a laid-out tree, for tests and debugging: every box with its
// "kind" (the names of the view dump: "VStack", "Text", "frame", "padding", ...), its
// "frame" as [x, y, width, height] rounded to two decimals, a text's "text" and
// "lines", a symbol's "systemName", and its "children".
//
// Modifiers that never move or size anything (fonts, colours, styles, content shapes,
// clips, preferences) are folded into the box they wrap and listed there under
// "modifiers", innermost first, so the dump shows geometry and little else.
nlohmann::json dumpLayout(const LayoutTree& tree);
nlohmann::json dumpLayoutNode(const LayoutNode& node);

// A length as the dump writes it: rounded to two decimals, whole numbers as integers.
nlohmann::json dumpLength(double length);
