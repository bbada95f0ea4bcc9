#include "platform/render/Symbols.h"

#include "platform/render/ShapePath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

namespace {

// How much heavier a stroke is than at the regular weight.
double strokeScale(Font::Weight weight) {
    switch (weight) {
        case Font::Weight::ultraLight:
            return 0.55;
        case Font::Weight::thin:
            return 0.65;
        case Font::Weight::light:
            return 0.8;
        case Font::Weight::regular:
            return 1.0;
        case Font::Weight::medium:
            return 1.1;
        case Font::Weight::semibold:
            return 1.2;
        case Font::Weight::bold:
            return 1.32;
        case Font::Weight::heavy:
            return 1.45;
        case Font::Weight::black:
            return 1.6;
    }
    return 1.0;
}

Point unit(Point from, Point to) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double length = std::hypot(dx, dy);
    return length > 0 ? Point{dx / length, dy / length} : Point{};
}

// A closed polygon whose corners are rounded by tangent arcs of the radius, or less
// where an edge is too short for it.
void appendRoundedPolygon(cairo_t* cr, std::span<const Point> vertices, double radius) {
    const std::size_t n = vertices.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point v = vertices[i];
        const Point prev = vertices[(i + n - 1) % n];
        const Point next = vertices[(i + 1) % n];
        const Point u1 = unit(v, prev), u2 = unit(v, next);
        const double angle = std::acos(std::clamp(u1.x * u2.x + u1.y * u2.y, -1.0, 1.0));
        const double half = angle / 2;
        // The arc touches both edges this far from the vertex.
        double d = half > 0 ? radius / std::tan(half) : 0;
        d = std::min(
            {d, std::hypot(prev.x - v.x, prev.y - v.y) / 2, std::hypot(next.x - v.x, next.y - v.y) / 2});
        const double r = d * std::tan(half);
        // Bézier handles of a circular arc turning by π - angle.
        const double handle = 4.0 / 3.0 * std::tan((M_PI - angle) / 4) * r;
        const Point a{v.x + u1.x * d, v.y + u1.y * d};
        const Point b{v.x + u2.x * d, v.y + u2.y * d};
        if (i == 0) {
            cairo_move_to(cr, a.x, a.y);
        } else {
            cairo_line_to(cr, a.x, a.y);
        }
        cairo_curve_to(cr, a.x - u1.x * handle, a.y - u1.y * handle, b.x - u2.x * handle, b.y - u2.y * handle,
                       b.x, b.y);
    }
    cairo_close_path(cr);
}

// A triangle pointing right (towards +x) across the box.
void appendRightTriangle(cairo_t* cr, double x, double y, double w, double h) {
    const std::array<Point, 3> vertices{{{x, y}, {x + w, y + h / 2}, {x, y + h}}};
    appendRoundedPolygon(cr, vertices, std::min(w, h) * 0.12);
}

void appendBar(cairo_t* cr, double x, double y, double w, double h, double radius) {
    appendRoundedRectanglePath(cr, Rect{{x, y}, {w, h}}, {radius, radius}, RoundedCornerStyle::circular);
}

// The glyphs, drawn pointing forward (right) in a box at the origin.
void play(cairo_t* cr, double w, double h) {
    appendRightTriangle(cr, 0, 0, w, h);
}

void pause(cairo_t* cr, double w, double h) {
    const double bar = w * 0.34;
    appendBar(cr, 0, 0, bar, h, bar * 0.3);
    appendBar(cr, w - bar, 0, bar, h, bar * 0.3);
}

void forward(cairo_t* cr, double w, double h) {
    appendRightTriangle(cr, 0, 0, w / 2, h);
    appendRightTriangle(cr, w / 2, 0, w / 2, h);
}

void forwardEnd(cairo_t* cr, double w, double h, double weight) {
    const double bar = std::min(w * 0.2, w * 0.15 * weight);
    const double gap = w * 0.04;
    appendRightTriangle(cr, 0, 0, w - bar - gap, h);
    appendBar(cr, w - bar, 0, bar, h, bar * 0.4);
}

// Five rounded bars of varied heights, centred on the box's middle.
void waveform(cairo_t* cr, double w, double h, double weight) {
    constexpr std::array<double, 5> heights{0.42, 0.78, 1.0, 0.62, 0.3};
    // Five bars and four gaps share the width; weight widens the bars into the gaps.
    const double pitch = w / 4.6;
    const double bar = std::min(pitch * 0.9, pitch * 0.5 * weight);
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const double x = (w - bar) * static_cast<double>(i) / 4;
        const double barHeight = std::max(bar, h * heights[i]);
        appendBar(cr, x, (h - barHeight) / 2, bar, barHeight, bar / 2);
    }
}

// A dot with two arcs on each side, like waves leaving it.
void radiowaves(cairo_t* cr, double w, double h, double size, double weight) {
    const double stroke = size * 0.085 * weight;
    const double span = 50 * M_PI / 180;  // each arc reaches this far above and below the horizontal
    const double outer = std::max(0.0, std::min(w / 2 - stroke / 2, (h / 2 - stroke / 2) / std::sin(span)));
    const double inner = outer * 0.6;
    const double cx = w / 2, cy = h / 2;

    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, std::max(outer * 0.2, stroke * 0.75), 0, 2 * M_PI);
    cairo_close_path(cr);
    cairo_fill(cr);

    cairo_save(cr);
    cairo_set_line_width(cr, stroke);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (const double radius : {inner, outer}) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx, cy, radius, -span, span);
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx, cy, radius, M_PI - span, M_PI + span);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The horizontal centre of the ink of the current path, as a share of the width w the
// path spans: each closed subpath's area centroid, weighted by its area. The subpaths of
// a glyph never overlap, so their areas add up whichever way each one winds.
double inkCentreShare(cairo_t* cr, double w) {
    cairo_path_t* path = cairo_copy_path_flat(cr);
    double area = 0, moment = 0;
    std::vector<Point> polygon;
    const auto closePolygon = [&] {
        double a = 0, m = 0;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const Point p = polygon[i], q = polygon[(i + 1) % polygon.size()];
            const double cross = p.x * q.y - q.x * p.y;
            a += cross;
            m += (p.x + q.x) * cross;
        }
        // m / (3a) is the centroid's x; |a| / 2 the area.
        if (a != 0) {
            area += std::abs(a) / 2;
            moment += std::abs(a) / 2 * (m / (3 * a));
        }
        polygon.clear();
    };
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t& data = path->data[i];
        switch (data.header.type) {
            case CAIRO_PATH_MOVE_TO:
                closePolygon();
                [[fallthrough]];
            case CAIRO_PATH_LINE_TO:
                polygon.push_back({path->data[i + 1].point.x, path->data[i + 1].point.y});
                break;
            case CAIRO_PATH_CLOSE_PATH:
                closePolygon();
                break;
            case CAIRO_PATH_CURVE_TO:  // a flat path has none
                break;
        }
    }
    closePolygon();
    cairo_path_destroy(path);
    return area > 0 && w > 0 ? moment / area / w : 0.5;
}

enum class Glyph { play, pause, backward, forward, backwardEnd, forwardEnd, waveform, radiowaves, none };

Glyph glyphNamed(std::string_view name) {
    if (name == "play.fill") return Glyph::play;
    if (name == "pause.fill") return Glyph::pause;
    if (name == "backward.fill") return Glyph::backward;
    if (name == "forward.fill") return Glyph::forward;
    if (name == "backward.end.fill") return Glyph::backwardEnd;
    if (name == "forward.end.fill") return Glyph::forwardEnd;
    if (name == "waveform") return Glyph::waveform;
    if (name == "dot.radiowaves.left.and.right") return Glyph::radiowaves;
    return Glyph::none;
}

}  // namespace

bool Symbols::contains(std::string_view name) {
    return glyphNamed(name) != Glyph::none;
}

bool Symbols::draw(cairo_t* cr, std::string_view name, const Rect& box, const Font& font) {
    const Glyph glyph = glyphNamed(name);
    if (glyph == Glyph::none) return false;
    const double w = box.size.width, h = box.size.height;
    if (w <= 0 || h <= 0) return true;
    const double weight = strokeScale(font.weight);

    cairo_save(cr);
    cairo_new_path(cr);
    cairo_translate(cr, box.minX(), box.minY());
    // The backward glyphs are the forward ones mirrored.
    if (glyph == Glyph::backward || glyph == Glyph::backwardEnd) {
        cairo_translate(cr, w, 0);
        cairo_scale(cr, -1, 1);
    }
    const auto appendGlyph = [&](double width) {
        switch (glyph) {
            case Glyph::play:
                play(cr, width, h);
                break;
            case Glyph::backward:
            case Glyph::forward:
                forward(cr, width, h);
                break;
            case Glyph::backwardEnd:
            case Glyph::forwardEnd:
                forwardEnd(cr, width, h, weight);
                break;
            default:
                break;
        }
    };
    switch (glyph) {
        case Glyph::play:
        case Glyph::backward:
        case Glyph::forward:
        case Glyph::backwardEnd:
        case Glyph::forwardEnd: {
            // A triangle's weight lies towards its base, so a triangle centred by its
            // outline looks pushed back. As in symbol fonts, the ink is set towards the
            // point of the box until the centre of its area is the box's centre: ink of
            // width u whose centre lies at share c of it ends at the box's far edge when
            // u = w / (2 (1 - c)). The box (SymbolMetrics) is as much wider than the ink.
            appendGlyph(w);
            const double share = inkCentreShare(cr, w);
            cairo_new_path(cr);
            if (share < 0.5) {
                const double ink = w / (2 * (1 - share));
                cairo_translate(cr, w - ink, 0);
                cairo_scale(cr, ink / w, 1);
            }
            appendGlyph(w);
            break;
        }
        case Glyph::pause:
            pause(cr, w, h);
            break;
        case Glyph::waveform:
            waveform(cr, w, h, weight);
            break;
        case Glyph::radiowaves:
            radiowaves(cr, w, h, font.size, weight);
            break;
        case Glyph::none:
            break;
    }
    cairo_fill(cr);
    cairo_restore(cr);
    return true;
}
