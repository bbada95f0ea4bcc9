#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/layout/LayoutTree.h"
#include "platform/ui/ButtonIntent.h"
#include "platform/ui/View.h"

#include <memory>

// The intent of the innermost, front-most button under a point, or none.
//
// A button takes taps inside its content shape: the shape of the outermost
// contentShape(_:) on its label, over that modifier's box; without one, the label's
// whole box. A rectangle is its box, a circle the disc inscribed in it, and rounded
// rectangles and capsules lose their corners. Frames are taken as they are drawn on a
// surface of scale pixels per point: on its pixel grid (PixelGrid.h).
std::shared_ptr<const ButtonIntent> hitTest(const LayoutTree& tree, Point point, double scale);

// Whether a shape drawn in a box covers a point.
bool shapeContains(const Shape& shape, const Rect& box, Point point);
