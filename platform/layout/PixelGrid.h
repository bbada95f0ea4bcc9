#pragma once

#include "platform/foundation/Geometry.h"

// Frames as the device shows them: layout places boxes in points, anywhere, and they are
// drawn and tapped on a grid of scale pixels per point. Each edge of a frame goes to the
// nearest pixel boundary, and its origin and size follow from the rounded edges, so two
// frames that meet in points still meet in pixels, and a 3-point bar at y = 125.9 covers
// nine whole rows at 3x instead of blending its first and last.
//
// Layout itself stays in unrounded points, and so does the layout dump: rounding is for
// drawing and hit testing, which both call this.
struct PixelGrid {
    explicit PixelGrid(double scale) : scale(scale) {}

    // The nearest pixel boundary, in points. Halves go up, the same way anywhere on the
    // surface; a coordinate a rounding error short of a half counts as the half.
    double aligned(double coordinate) const;
    // The frame with its edges on pixel boundaries. A frame with an edge that is no
    // finite number, or a grid of no usable scale, stays as it is.
    Rect aligned(const Rect& frame) const;

    double scale;
};
