#include "platform/layout/PixelGrid.h"

#include <cmath>

namespace {

// Frames built by adding up lengths carry errors of about 1e-13 pixels; two edges that
// are meant to coincide must not fall on different sides of a half.
constexpr double tolerance = 1e-7;

}  // namespace

double PixelGrid::aligned(double coordinate) const {
    if (!std::isfinite(coordinate) || !std::isfinite(scale) || scale <= 0) return coordinate;
    return std::floor(coordinate * scale + 0.5 + tolerance) / scale;
}

Rect PixelGrid::aligned(const Rect& frame) const {
    const double minX = aligned(frame.minX()), minY = aligned(frame.minY());
    const double maxX = aligned(frame.maxX()), maxY = aligned(frame.maxY());
    if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY))
        return frame;
    return {{minX, minY}, {maxX - minX, maxY - minY}};
}
