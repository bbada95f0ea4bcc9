/*
 * Plain value types for layout: sizes, points, rectangles, alignments, edge sets and insets, all
 * in doubles or small enums. A rectangle stores only its origin and size and derives its other
 * edges and midpoints on demand, so they cannot fall out of step.
 */
#pragma once

#include <cstdint>
#include <limits>

// Sizes and positions are in points; a surface's scale factor turns them into pixels.
inline constexpr double infinity = std::numeric_limits<double>::infinity();

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    // Half the width is added to the origin: x 10 and width 40 give 30.
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    // The minimum edges are inside and the maximum edges outside, so a point on the border shared
    // by two adjoining rectangles belongs to one of them. With x 0 and width 10, 0 is inside and
    // 10 is not; a zero or negative size contains nothing.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    // Compares the doubles exactly, with no tolerance for rounding.
    bool operator==(const Rect&) const = default;
};

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;

    // Only declared here, because Alignment is still incomplete inside its own body; the inline
    // definitions below let many source files include this header without duplicate symbols.
    static const Alignment center, leading, trailing, top, bottom;
    static const Alignment topLeading, topTrailing, bottomLeading, bottomTrailing;
    bool operator==(const Alignment&) const = default;
};

inline const Alignment Alignment::center{HorizontalAlignment::center, VerticalAlignment::center};
inline const Alignment Alignment::leading{HorizontalAlignment::leading, VerticalAlignment::center};
inline const Alignment Alignment::trailing{HorizontalAlignment::trailing, VerticalAlignment::center};
inline const Alignment Alignment::top{HorizontalAlignment::center, VerticalAlignment::top};
inline const Alignment Alignment::bottom{HorizontalAlignment::center, VerticalAlignment::bottom};
inline const Alignment Alignment::topLeading{HorizontalAlignment::leading, VerticalAlignment::top};
inline const Alignment Alignment::topTrailing{HorizontalAlignment::trailing, VerticalAlignment::top};
inline const Alignment Alignment::bottomLeading{HorizontalAlignment::leading, VerticalAlignment::bottom};
inline const Alignment Alignment::bottomTrailing{HorizontalAlignment::trailing, VerticalAlignment::bottom};

// A set of edges, for padding chosen edges: Edge::top | Edge::leading.
struct Edge {
    // Each single edge has its own bit, so sets combine with a bitwise or: horizontal is 2 | 8 =
    // 10, and all is 15.
    enum Set : std::uint8_t {
        none = 0,
        top = 1,
        leading = 2,
        bottom = 4,
        trailing = 8,
        horizontal = leading | trailing,
        vertical = top | bottom,
        all = top | leading | bottom | trailing,
    };
};
// The built-in operator yields an int, which does not convert back to Set implicitly; this one
// keeps the type, so top | leading is a Set holding 3.
inline constexpr Edge::Set operator|(Edge::Set a, Edge::Set b) {
    return static_cast<Edge::Set>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

struct EdgeInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;
    bool operator==(const EdgeInsets&) const = default;
};
