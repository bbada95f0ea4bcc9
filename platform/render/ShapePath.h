#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/ui/View.h"

#include <cairo.h>

// Outlines of the view shapes, appended to a cairo path in user units (points).
//
// Rounded corners of the circular style are quarter ellipses. Corners of the
// continuous style leave the straight edge about 1.53 radii before the corner and
// bend in with curvature growing from zero, so no kink shows where edge and corner
// meet; where an edge is too short for that the corner eases toward the circular
// one, which makes a continuous capsule round at its ends and smooth along its sides.
void appendShapePath(cairo_t* cr, const Shape& shape, const Rect& box);

// A rounded rectangle with both corner radii given, in the style given.
void appendRoundedRectanglePath(cairo_t* cr, const Rect& box, Size cornerSize, RoundedCornerStyle style);
