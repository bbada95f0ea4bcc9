#include "platform/render/ShapePath.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Half of one corner, from where it leaves its edge to the corner's diagonal, as a
// cubic Bézier. Coordinates are in radii: u along the edge away from the corner,
// v from the edge inward.
struct CornerHalf {
    std::array<Point, 4> points;
};

// The continuous half starts 1.528 radii out; its control points lie on the edge, so
// its curvature is zero there and rises steadily to about 1.36 / radius at the
// diagonal.
constexpr CornerHalf continuousHalf{{{{1.528, 0}, {1.08, 0}, {0.58579, 0}, {0.29289, 0.29289}}}};
// An eighth of a circle, with the usual handle length 4/3 tan(π/16) for a
// 45-degree arc, reaching the same diagonal point.
constexpr CornerHalf circularHalf{{{{1, 0}, {0.734784, 0}, {0.480431, 0.105353}, {0.29289, 0.29289}}}};
constexpr double continuousReach = 1.528;

// How continuous the half of a corner along an edge may be: 1 where the edge has
// room for the full reach at both of its ends, easing to 0 (circular) where it has
// only one radius.
double continuity(double edgeLength, double radius) {
    if (radius <= 0) return 0;
    const double reach = std::min(continuousReach * radius, edgeLength / 2);
    return std::clamp((reach / radius - 1) / (continuousReach - 1), 0.0, 1.0);
}

CornerHalf blended(double t) {
    CornerHalf half;
    for (std::size_t i = 0; i < 4; ++i) {
        half.points[i] = {
            circularHalf.points[i].x + (continuousHalf.points[i].x - circularHalf.points[i].x) * t,
            circularHalf.points[i].y + (continuousHalf.points[i].y - circularHalf.points[i].y) * t};
    }
    return half;
}

// One corner: c the corner point, a the unit direction back along the edge that
// arrives at it, b the unit direction along the edge that leaves it; ra and rb the
// radii along those directions, ta and tb the continuity of each half.
struct Corner {
    Point c;
    Point a;
    Point b;
    double ra;
    double rb;
    double ta;
    double tb;
};

void appendCorner(cairo_t* cr, const Corner& k, bool first) {
    const CornerHalf in = blended(k.ta);
    const CornerHalf out = blended(k.tb);
    // The arriving half: u runs along a, v inward along b.
    const auto arriving = [&](Point p) {
        return Point{k.c.x + p.x * k.a.x * k.ra + p.y * k.b.x * k.rb,
                     k.c.y + p.x * k.a.y * k.ra + p.y * k.b.y * k.rb};
    };
    // The leaving half: u runs along b, v inward along a.
    const auto leaving = [&](Point p) {
        return Point{k.c.x + p.x * k.b.x * k.rb + p.y * k.a.x * k.ra,
                     k.c.y + p.x * k.b.y * k.rb + p.y * k.a.y * k.ra};
    };
    const Point start = arriving(in.points[0]);
    if (first) {
        cairo_move_to(cr, start.x, start.y);
    } else {
        cairo_line_to(cr, start.x, start.y);
    }
    const Point p1 = arriving(in.points[1]), p2 = arriving(in.points[2]), p3 = arriving(in.points[3]);
    cairo_curve_to(cr, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
    const Point q2 = leaving(out.points[2]), q1 = leaving(out.points[1]), q0 = leaving(out.points[0]);
    cairo_curve_to(cr, q2.x, q2.y, q1.x, q1.y, q0.x, q0.y);
}

}  // namespace

void appendRoundedRectanglePath(cairo_t* cr, const Rect& box, Size cornerSize, RoundedCornerStyle style) {
    const double w = box.size.width;
    const double h = box.size.height;
    if (w <= 0 || h <= 0) return;
    // A corner can take at most half of each side.
    const double rx = std::clamp(cornerSize.width, 0.0, w / 2);
    const double ry = std::clamp(cornerSize.height, 0.0, h / 2);
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, box.minX(), box.minY(), w, h);
        return;
    }
    const bool continuous = style == RoundedCornerStyle::continuous;
    const double tx = continuous ? continuity(w, rx) : 0;
    const double ty = continuous ? continuity(h, ry) : 0;

    // Clockwise on screen from the top edge: top-right, bottom-right, bottom-left, top-left.
    const std::array<Corner, 4> corners{{
        {{box.maxX(), box.minY()}, {-1, 0}, {0, 1}, rx, ry, tx, ty},
        {{box.maxX(), box.maxY()}, {0, -1}, {-1, 0}, ry, rx, ty, tx},
        {{box.minX(), box.maxY()}, {1, 0}, {0, -1}, rx, ry, tx, ty},
        {{box.minX(), box.minY()}, {0, 1}, {1, 0}, ry, rx, ty, tx},
    }};
    bool first = true;
    for (const Corner& corner : corners) {
        appendCorner(cr, corner, first);
        first = false;
    }
    cairo_close_path(cr);
}

void appendShapePath(cairo_t* cr, const Shape& shape, const Rect& box) {
    const double w = box.size.width;
    const double h = box.size.height;
    if (w <= 0 || h <= 0) return;
    switch (shape.kind) {
        case Shape::Kind::rectangle:
            cairo_rectangle(cr, box.minX(), box.minY(), w, h);
            return;
        case Shape::Kind::roundedRectangle:
            appendRoundedRectanglePath(cr, box, shape.cornerSize, shape.style);
            return;
        case Shape::Kind::capsule: {
            const double r = std::min(w, h) / 2;
            appendRoundedRectanglePath(cr, box, {r, r}, shape.style);
            return;
        }
        case Shape::Kind::circle:
            cairo_new_sub_path(cr);
            cairo_arc(cr, box.midX(), box.midY(), std::min(w, h) / 2, 0, 2 * M_PI);
            cairo_close_path(cr);
            return;
    }
}
