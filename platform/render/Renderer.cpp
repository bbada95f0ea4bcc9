#include "platform/render/Renderer.h"

#include "platform/layout/PixelGrid.h"
#include "platform/layout/ProgressFraction.h"
#include "platform/render/PngBandEncoder.h"
#include "platform/render/ShapePath.h"
#include "platform/render/Symbols.h"
#include "platform/uikit/UIImage.h"

#include <cairo-svg.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The host's default foreground where a view sets none: black, as on light surfaces.
constexpr Color defaultForeground = Color(Color::RGBColorSpace::sRGB, 0, 0, 0, 1);
// The system accent, for progress views drawn without a tint.
constexpr Color defaultTint = Color(Color::RGBColorSpace::sRGB, 0, 122 / 255.0, 1, 1);
// Progress tracks are the tint, faint.
constexpr double trackOpacity = 0.25;
// A linear progress bar is this thick, centred in whatever height it is given.
constexpr double barThickness = 4;
// The ring of a circular progress view, as a share of its diameter.
constexpr double ringWidthShare = 0.14;

// Larger surfaces are refused rather than allocated: no surface of any device
// profile comes near this many pixels a side.
constexpr int maximumPixelsPerSide = 16384;

// A PNG frame is drawn this many pixel rows at a time and each band is encoded before
// the next is drawn, so the whole frame's pixels are never held at once.
constexpr int bandRows = 128;

void setSource(cairo_t* cr, const Color& color) {
    cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
}

bool drawable(const Rect& box) {
    return std::isfinite(box.origin.x) && std::isfinite(box.origin.y) && std::isfinite(box.size.width) &&
           std::isfinite(box.size.height) && box.size.width > 0 && box.size.height > 0;
}

double horizontalShare(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::leading:
            return 0;
        case TextAlignment::center:
            return 0.5;
        case TextAlignment::trailing:
            return 1;
    }
    return 0;
}

// The pixels an image is drawn at in box: the pixels the box covers, so a large cover is
// never held at full size. A box on the pixel grid covers a whole number of them, which
// rounding in points must not make one more.
PixelSize drawnSize(const Rect& box, double imageScale) {
    const auto pixels = [&](double points) {
        return std::max(1, static_cast<int>(std::ceil(points * imageScale - 1e-6)));
    };
    return {pixels(box.size.width), pixels(box.size.height)};
}

}  // namespace

// What the passes over the bands of one frame share: the pango contexts, and each text
// line's layout, shaped once though the line reaches into two bands. The bands are drawn
// with one transformation, so a layout made for one fits every other.
struct Renderer::FrameDrawing {
    explicit FrameDrawing(const PangoFontContext& fonts) : fonts(fonts) {}
    FrameDrawing(const FrameDrawing&) = delete;
    FrameDrawing& operator=(const FrameDrawing&) = delete;
    ~FrameDrawing();

    const PangoFontContext& fonts;
    PangoContextPtr context;
    PangoContextPtr fallbackContext;
    std::map<std::pair<const LayoutNode*, std::size_t>, PangoLayoutPtr> layouts;
};

namespace {

// One drawing pass over the trees of a frame.
class Painter {
public:
    // Frames are drawn rounded to the pixels of a surface of the given scale.
    Painter(cairo_t* cr, const PangoFontContext& fonts, Renderer::FrameDrawing& frame,
            const PangoTextMeasurer& measurer, double imageScale, double scale)
        : m_cr(cr),
          m_fonts(fonts),
          m_frame(frame),
          m_measurer(measurer),
          m_imageScale(imageScale),
          m_grid(scale) {
        cairo_get_matrix(cr, &m_matrix);
        if (m_frame.fallbackContext) updateFallbackContext();
    }

    void drawTree(const LayoutTree& tree) {
        m_instant = tree.instant;
        drawNode(tree.root);
    }

    // Draws only the views whose pixels may reach the rows from top to bottom (in points),
    // when given: the others leave those rows as they are.
    void drawOnlyReaching(std::optional<std::pair<double, double>> rows) { m_reached = rows; }

    // The pango layout of a text node's line: the frame's own, made once and kept for its
    // other bands and its next frame, or else one made into made for this use only.
    PangoLayout* lineLayout(const LayoutNode& node, std::size_t index, const TextLine& line,
                            PangoContext* context, bool keep, PangoLayoutPtr& made) {
        if (!keep) {
            made = PangoFontContext::makeLayout(context, line.text, node.environment.font);
            return made.get();
        }
        PangoLayoutPtr& kept = m_frame.layouts[{&node, index}];
        if (!kept) kept = PangoFontContext::makeLayout(context, line.text, node.environment.font);
        return kept.get();
    }

    // Where the glyphs of a text's laid-out lines leave ink, from the top of the highest to
    // the bottom of the lowest, in points, as drawText draws them: none where they leave
    // none. The lines of a node of the trees being drawn are shaped for drawing them too.
    std::optional<std::pair<double, double>> inkOf(const LayoutNode& node, bool drawnNext) {
        const EnvironmentValues& environment = node.environment;
        if (foreground(node).alpha() <= 0) return std::nullopt;
        const Rect frame = frameOf(node);
        PangoContext* const context = contextFor(node.text, environment.font);
        std::optional<std::pair<double, double>> ink;
        for (std::size_t index = 0; index < node.lines.size(); ++index) {
            const TextLine& line = node.lines[index];
            if (line.text.empty()) continue;
            PangoLayoutPtr made;
            PangoLayout* const layout = lineLayout(node, index, line, context, drawnNext, made);
            PangoRectangle extents{};
            pango_layout_get_extents(layout, &extents, nullptr);
            if (extents.width <= 0 || extents.height <= 0) continue;
            const double top = frame.minY() + line.baseline -
                               static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
            const double inkTop = top + static_cast<double>(extents.y) / PANGO_SCALE;
            const double inkBottom = inkTop + static_cast<double>(extents.height) / PANGO_SCALE;
            ink = ink ? std::pair(std::min(ink->first, inkTop), std::max(ink->second, inkBottom))
                      : std::pair(inkTop, inkBottom);
        }
        return ink;
    }

private:
    void drawNode(const LayoutNode& node) {
        const ViewContent& content = node.view.node().content;
        if (m_reached && !reaches(node, content)) return;
        if (const auto* shape = std::get_if<ShapeElement>(&content)) {
            fillShape(shape->shape, frameOf(node), shape->fill.value_or(foreground(node)), shape->fillStyle);
        } else if (const auto* color = std::get_if<ColorElement>(&content)) {
            fillShape(Rectangle(), frameOf(node), color->color, {});
        } else if (std::holds_alternative<TextElement>(content)) {
            drawText(node);
        } else if (const auto* image = std::get_if<ImageElement>(&content)) {
            drawImage(node, *image);
        } else if (const auto* progress = std::get_if<ProgressViewElement>(&content)) {
            drawProgress(node, *progress);
        } else if (std::holds_alternative<BackgroundModifier>(content) ||
                   std::holds_alternative<ContainerBackgroundModifier>(content)) {
            // The content goes behind its subject.
            for (std::size_t i = node.children.size(); i-- > 0;) drawNode(node.children[i]);
        } else if (const auto* clip = std::get_if<ClipShapeModifier>(&content)) {
            drawClipped(node, *clip);
        } else {
            // Stacks back to front, overlays in front of their subject, and every
            // other modifier around its subject.
            for (const LayoutNode& child : node.children) drawNode(child);
        }
    }

    // Whether a view's pixels may land in the rows drawn: a shape, colour, image, symbol or
    // progress view's within its box and the pixel its edges' antialiasing touches around
    // it, a text's as far as drawText takes its glyphs to reach around each baseline, and
    // a clipped view's within its subject's box. Every other view is drawn for what its
    // children draw.
    bool reaches(const LayoutNode& node, const ViewContent& content) const {
        const double margin = 1;
        double top = 0, bottom = 0;
        if (std::holds_alternative<TextElement>(content)) {
            const Rect frame = frameOf(node);
            const double size = node.environment.font.size;
            top = frame.minY() - (2 * size + 1);
            bottom = frame.maxY() + size + 1;
            for (const TextLine& line : node.lines) {
                top = std::min(top, frame.minY() + line.baseline - (2 * size + 1));
                bottom = std::max(bottom, frame.minY() + line.baseline + size + 1);
            }
        } else if (std::holds_alternative<ShapeElement>(content) ||
                   std::holds_alternative<ColorElement>(content) ||
                   std::holds_alternative<ImageElement>(content) ||
                   std::holds_alternative<ProgressViewElement>(content) ||
                   std::holds_alternative<ClipShapeModifier>(content)) {
            const Rect box =
                frameOf(std::holds_alternative<ClipShapeModifier>(content) && !node.children.empty()
                            ? node.children.front()
                            : node);
            top = box.minY();
            bottom = box.maxY();
        } else {
            return true;
        }
        if (!std::isfinite(top) || !std::isfinite(bottom)) return true;
        return top - margin < m_reached->second && bottom + margin > m_reached->first;
    }

    // A box as it is drawn: on the surface's pixel grid.
    Rect frameOf(const LayoutNode& node) const { return m_grid.aligned(node.frame); }

    static Color foreground(const LayoutNode& node) {
        return node.environment.foregroundStyle.value_or(defaultForeground);
    }

    void fillShape(const Shape& shape, const Rect& box, const Color& color, const FillStyle& style) {
        if (!drawable(box) || color.alpha() <= 0) return;
        cairo_save(m_cr);
        cairo_new_path(m_cr);
        appendShapePath(m_cr, shape, box);
        cairo_set_fill_rule(m_cr, style.eoFill ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_set_antialias(m_cr, style.antialiased ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        setSource(m_cr, color);
        cairo_fill(m_cr);
        cairo_restore(m_cr);
    }

    // The clip follows the shape in its subject's box, so an aspect-filled image
    // larger than its frame is cut where the shape ends.
    void drawClipped(const LayoutNode& node, const ClipShapeModifier& clip) {
        const Rect box = frameOf(node.children.empty() ? node : node.children.front());
        cairo_save(m_cr);
        cairo_new_path(m_cr);
        if (drawable(box)) appendShapePath(m_cr, clip.shape, box);
        cairo_set_fill_rule(m_cr, clip.fillStyle.eoFill ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_set_antialias(m_cr,
                            clip.fillStyle.antialiased ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        cairo_clip(m_cr);
        cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_DEFAULT);
        for (const LayoutNode& child : node.children) drawNode(child);
        cairo_restore(m_cr);
    }

    void drawText(const LayoutNode& node) {
        const EnvironmentValues& environment = node.environment;
        std::vector<TextLine> measuredLines;
        const std::vector<TextLine>* lines = &node.lines;
        if (lines->empty() && !node.text.empty()) {
            // A tree made without line breaks: break the text at its frame as
            // layout would have.
            measuredLines = m_measurer
                                .measure({node.text, environment.font, environment.lineLimit,
                                          environment.multilineTextAlignment, node.frame.size.width})
                                .lines;
            lines = &measuredLines;
        }
        const Color color = foreground(node);
        if (color.alpha() <= 0) return;
        const double share = horizontalShare(environment.multilineTextAlignment);
        const Rect frame = frameOf(node);

        double clipTop = 0, clipBottom = 0, ignored = 0;
        cairo_clip_extents(m_cr, &ignored, &clipTop, &ignored, &clipBottom);
        // Glyphs reach no further than two sizes above their baseline and one below
        // (accents, tall scripts, descenders), so a line wholly outside that reach of
        // the clip is never shaped or drawn: a frame drawn in bands sets each line
        // only in the bands it touches.
        const double above = 2 * environment.font.size + 1, below = environment.font.size + 1;

        PangoContext* const context = contextFor(node.text, environment.font);
        cairo_save(m_cr);
        setSource(m_cr, color);
        for (std::size_t index = 0; index < lines->size(); ++index) {
            const TextLine& line = (*lines)[index];
            if (line.text.empty()) continue;
            const double baseline = frame.minY() + line.baseline;
            if (baseline - above > clipBottom || baseline + below < clipTop) continue;
            // Lines measured here live only as long as this pass; layout's own are kept.
            PangoLayoutPtr made;
            PangoLayout* const layout = lineLayout(node, index, line, context, measuredLines.empty(), made);
            const double x = frame.minX() + (frame.size.width - line.width) * share;
            const double top = frame.minY() + line.baseline -
                               static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
            cairo_move_to(m_cr, x, top);
            pango_cairo_show_layout(m_cr, layout);
        }
        cairo_restore(m_cr);
    }

    // The context a text is drawn in, the one the measurer set it in: on the fallback
    // font map, made for this target when first needed, where the text needs it.
    PangoContext* contextFor(const std::string& text, const Font& font) {
        const bool fallback = text.size() > textByteLimit
                                  ? m_fonts.needsFallback(laidOutText(text), font.design)
                                  : m_fonts.needsFallback(text, font.design);
        if (!fallback) return m_frame.context.get();
        if (!m_frame.fallbackContext) {
            m_frame.fallbackContext = m_fonts.makeContext(true);
            updateFallbackContext();
        }
        return m_frame.fallbackContext.get();
    }

    void updateFallbackContext() {
        cairo_save(m_cr);
        cairo_set_matrix(m_cr, &m_matrix);
        pango_cairo_update_context(m_cr, m_frame.fallbackContext.get());
        cairo_restore(m_cr);
    }

    void drawImage(const LayoutNode& node, const ImageElement& image) {
        const Rect frame = frameOf(node);
        if (!image.systemName.empty()) {
            const Color color = foreground(node);
            if (!drawable(frame) || color.alpha() <= 0 || outsideClip(frame)) return;
            cairo_save(m_cr);
            setSource(m_cr, color);
            Symbols::draw(m_cr, image.systemName, frame, node.environment.font);
            cairo_restore(m_cr);
            return;
        }
        if (image.uiImage && drawable(frame)) drawBitmapImage(*image.uiImage, frame);
    }

    // Whether a box, and the pixel its edges' antialiasing may touch around it, lies
    // wholly outside the clip: a symbol's glyph fills its box and never leaves it.
    bool outsideClip(const Rect& box) const {
        double left = 0, top = 0, right = 0, bottom = 0;
        cairo_clip_extents(m_cr, &left, &top, &right, &bottom);
        const double margin = 1;
        return box.minX() - margin >= right || box.maxX() + margin <= left || box.minY() - margin >= bottom ||
               box.maxY() + margin <= top;
    }

    void drawBitmapImage(const UIImage& image, const Rect& box);
    void paintSource(cairo_surface_t* source, const Rect& box, double width, double height);

    void drawProgress(const LayoutNode& node, const ProgressViewElement& progress) {
        const Rect frame = frameOf(node);
        if (!drawable(frame)) return;
        const Color tint = node.environment.tint.value_or(defaultTint);
        const double fraction = std::clamp(progressFraction(progress, m_instant), 0.0, 1.0);
        if (node.environment.progressViewStyle == ProgressViewStyle::circular) {
            drawRing(frame, tint, fraction);
        } else {
            drawBar(frame, tint, fraction);
        }
    }

    void drawBar(const Rect& frame, const Color& tint, double fraction) {
        const double thickness = std::min(frame.size.height, barThickness);
        const Rect track =
            m_grid.aligned({{frame.minX(), frame.midY() - thickness / 2}, {frame.size.width, thickness}});
        const Shape capsule = Capsule(RoundedCornerStyle::continuous);
        fillShape(capsule, track, tint.opacity(trackOpacity), {});
        if (fraction <= 0) return;
        // The fill is the track's own capsule cut at its share, so a short fill keeps
        // the track's rounded start instead of shrinking into a dot.
        cairo_save(m_cr);
        const double end = m_grid.aligned(track.minX() + track.size.width * fraction);
        cairo_rectangle(m_cr, track.minX(), track.minY(), end - track.minX(), track.size.height);
        cairo_clip(m_cr);
        fillShape(capsule, track, tint, {});
        cairo_restore(m_cr);
    }

    void drawRing(const Rect& frame, const Color& tint, double fraction) {
        const double diameter = std::min(frame.size.width, frame.size.height);
        const double lineWidth = diameter * ringWidthShare;
        const double radius = (diameter - lineWidth) / 2;
        if (radius <= 0) return;
        cairo_save(m_cr);
        cairo_new_path(m_cr);
        cairo_set_line_width(m_cr, lineWidth);
        cairo_arc(m_cr, frame.midX(), frame.midY(), radius, 0, 2 * M_PI);
        setSource(m_cr, tint.opacity(trackOpacity));
        cairo_stroke(m_cr);
        if (fraction > 0) {
            // From twelve o'clock, clockwise: angles grow clockwise with y pointing down.
            const double start = -M_PI / 2;
            cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
            cairo_arc(m_cr, frame.midX(), frame.midY(), radius, start, start + 2 * M_PI * fraction);
            setSource(m_cr, tint);
            cairo_stroke(m_cr);
        }
        cairo_restore(m_cr);
    }

    cairo_t* m_cr;
    const PangoFontContext& m_fonts;
    Renderer::FrameDrawing& m_frame;
    cairo_matrix_t m_matrix;
    const PangoTextMeasurer& m_measurer;
    double m_imageScale;
    PixelGrid m_grid;
    Date m_instant;
    std::optional<std::pair<double, double>> m_reached;
};

// Keeps a decoded bitmap alive for as long as cairo holds a surface over its pixels;
// vector targets such as SVG read the pixels only when they are finished.
const cairo_user_data_key_t bitmapKey{};

void releaseBitmap(void* holder) {
    delete static_cast<std::shared_ptr<const Bitmap>*>(holder);
}

CairoSurfacePtr surfaceOver(std::shared_ptr<const Bitmap> bitmap) {
    // cairo only reads a source surface; the pixels stay unchanged.
    auto* pixels = const_cast<unsigned char*>(bitmap->pixels.data());
    CairoSurfacePtr surface(cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, bitmap->width,
                                                                bitmap->height, bitmap->stride));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    auto* holder = new std::shared_ptr<const Bitmap>(std::move(bitmap));
    if (cairo_surface_set_user_data(surface.get(), &bitmapKey, holder, releaseBitmap) !=
        CAIRO_STATUS_SUCCESS) {
        delete holder;
        return nullptr;
    }
    return surface;
}

// A decode brought to exactly the size it is drawn at, with the filter painting it
// scaled would use, once: every frame then paints it pixel for pixel, unfiltered. The
// rows are read as they decode and the target is made a strip of rows at a time from the
// source rows around it, so the whole decode is never held: a strip's filter reaches a
// few rows past it (about two source rows a target row at most), which the source rows
// kept for it cover, and the image's own edges are padded as in painting.
std::shared_ptr<const Bitmap> resizedForDrawing(UIImage::RowReader& rows, PixelSize size) {
    const PixelSize from = rows.size();
    if (from.width <= 0 || from.height <= 0) return nullptr;
    Bitmap resized = Bitmap::blank(size.width, size.height);
    CairoSurfacePtr target(cairo_image_surface_create_for_data(resized.pixels.data(), CAIRO_FORMAT_ARGB32,
                                                               size.width, size.height, resized.stride));
    if (cairo_surface_status(target.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    const double xScale = double(size.width) / from.width, yScale = double(size.height) / from.height;
    const double sourceRows = 1 / yScale;  // a target row's height in source rows
    constexpr int stripRows = 32;
    const int margin = 4 + static_cast<int>(std::ceil(sourceRows));
    const std::size_t rowBytes = std::size_t(from.width) * 4;
    std::vector<std::uint8_t> held;
    int heldTop = 0, heldEnd = 0;  // the source rows held, [heldTop, heldEnd)
    for (int top = 0; top < size.height; top += stripRows) {
        const int bottom = std::min(size.height, top + stripRows);
        const int first = std::max(0, static_cast<int>(std::floor(top * sourceRows)) - margin);
        const int end = std::min(from.height, static_cast<int>(std::ceil(bottom * sourceRows)) + margin);
        // Rows above the strip's reach are let go; those below are read.
        if (first > heldTop) {
            const int drop = std::min(first, heldEnd) - heldTop;
            held.erase(held.begin(), held.begin() + std::ptrdiff_t(std::size_t(drop) * rowBytes));
            heldTop += drop;
            if (heldEnd < first) heldTop = heldEnd;
        }
        while (heldEnd < end) {
            held.resize(held.size() + rowBytes);
            if (!rows.read(held.data() + held.size() - rowBytes)) return nullptr;
            ++heldEnd;
        }
        CairoSurfacePtr source(cairo_image_surface_create_for_data(
            held.data(), CAIRO_FORMAT_ARGB32, from.width, heldEnd - heldTop, int(rowBytes)));
        if (cairo_surface_status(source.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
        CairoPtr cr(cairo_create(target.get()));
        cairo_rectangle(cr.get(), 0, top, size.width, bottom - top);
        cairo_clip(cr.get());
        cairo_scale(cr.get(), xScale, yScale);
        cairo_set_source_surface(cr.get(), source.get(), 0, heldTop);
        cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
        // Padding repeats the edge rows only at the image's own edges: elsewhere the
        // filter never reaches past the rows held.
        cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr.get());
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    }
    cairo_surface_finish(target.get());
    return std::make_shared<const Bitmap>(std::move(resized));
}

void Painter::drawBitmapImage(const UIImage& image, const Rect& box) {
    // An image outside the clip is not decoded at all.
    double left = 0, top = 0, right = 0, bottom = 0;
    cairo_clip_extents(m_cr, &left, &top, &right, &bottom);
    if (box.minX() >= right || box.maxX() <= left || box.minY() >= bottom || box.maxY() <= top) return;
    // The image keeps its decodes, so every band of a frame and every later frame of the
    // surface paint from one decode.
    const PixelSize target = drawnSize(box, m_imageScale);
    std::shared_ptr<const Bitmap> bitmap = image.decoded(target.width, target.height, resizedForDrawing);
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return;
    const double width = bitmap->width, height = bitmap->height;
    CairoSurfacePtr source = surfaceOver(std::move(bitmap));
    if (!source) return;
    paintSource(source.get(), box, width, height);
}

// Paints an image of width × height pixels scaled into box.
void Painter::paintSource(cairo_surface_t* source, const Rect& box, double width, double height) {
    cairo_save(m_cr);
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, box.minX(), box.minY(), box.size.width, box.size.height);
    cairo_clip(m_cr);
    cairo_translate(m_cr, box.minX(), box.minY());
    cairo_scale(m_cr, box.size.width / width, box.size.height / height);
    cairo_set_source_surface(m_cr, source, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(m_cr);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    // Padding repeats the edge pixels, so the image's edges stay sharp instead of
    // fading into the transparent outside that filtering would blend in.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
}

// Decodes every image of a node and its children at the size it is drawn at.
bool decodeImagesOf(const LayoutNode& node, const PixelGrid& grid, double imageScale) {
    bool all = true;
    if (const auto* image = std::get_if<ImageElement>(&node.view.node().content)) {
        const Rect box = grid.aligned(node.frame);
        if (image->uiImage && image->systemName.empty() && drawable(box)) {
            const PixelSize target = drawnSize(box, imageScale);
            all = image->uiImage->decoded(target.width, target.height, resizedForDrawing) != nullptr;
        }
    }
    for (const LayoutNode& child : node.children) all = decodeImagesOf(child, grid, imageScale) && all;
    return all;
}

cairo_status_t appendToBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

std::optional<Error> checkSurface(const RenderSurface& surface) {
    const auto positive = [](double value) { return std::isfinite(value) && value > 0; };
    if (!positive(surface.size.width) || !positive(surface.size.height)) {
        return Error{"The surface has no area to draw on."};
    }
    if (!positive(surface.scale)) return Error{"The surface's scale must be a positive number."};
    if (surface.size.width * surface.scale > maximumPixelsPerSide ||
        surface.size.height * surface.scale > maximumPixelsPerSide) {
        return Error{"The surface is larger than " + std::to_string(maximumPixelsPerSide) +
                     " pixels a side."};
    }
    return std::nullopt;
}

}  // namespace

// Where the trees of two frames of one surface draw differently, as rows of device
// pixels: none when they draw the same but for texts whose lines changed and progress
// views at another instant (a clock's tick). A progress view's rows are marked here; a
// changed text of either frame is kept for its drawer to mark the rows its glyphs' ink
// reaches (markText marks the farthest they may reach, where no lines were laid out).
class Renderer::DrawnDifference {
public:
    DrawnDifference(double scale, int height) : m_grid(scale), m_scale(scale), m_rows(std::size_t(height)) {}

    bool compare(const LayoutTree& before, const LayoutTree& after) {
        if (before.surfaceSize != after.surfaceSize) return false;
        m_instantsDiffer = before.instant != after.instant;
        return compare(before.root, after.root);
    }

    const std::vector<const LayoutNode*>& texts() const { return m_texts; }

    // The rows from top to bottom, in points, with a pixel to spare.
    void mark(double top, double bottom) {
        if (!std::isfinite(top) || !std::isfinite(bottom)) {
            m_rows.assign(m_rows.size(), true);
            return;
        }
        const double first = std::floor(top * m_scale) - 1, last = std::ceil(bottom * m_scale) + 1;
        const double count = double(m_rows.size());
        if (m_rows.empty() || last < 0 || first >= count) return;
        const auto begin = std::size_t(std::max(0.0, first)), end = std::size_t(std::min(count, last + 1));
        std::fill(m_rows.begin() + std::ptrdiff_t(begin), m_rows.begin() + std::ptrdiff_t(end), true);
    }

    // A text's rows: its frame, and as far as its glyphs may reach around each baseline, as
    // drawing takes it when it leaves out the lines outside a band.
    void markText(const LayoutNode& node) {
        const Rect frame = m_grid.aligned(node.frame);
        const double size = node.environment.font.size;
        double top = frame.minY(), bottom = frame.maxY();
        for (const TextLine& line : node.lines) {
            top = std::min(top, frame.minY() + line.baseline - (2 * size + 1));
            bottom = std::max(bottom, frame.minY() + line.baseline + size + 1);
        }
        if (node.lines.empty()) {
            top -= 2 * size + 1;
            bottom += size + 1;
        }
        mark(top, bottom);
    }

    // By row of device pixels: whether it may differ.
    std::vector<bool> rows() && { return std::move(m_rows); }

private:
    // What drawing reads of a node's environment.
    static bool sameDrawnEnvironment(const EnvironmentValues& a, const EnvironmentValues& b) {
        return a.font == b.font && a.foregroundStyle == b.foregroundStyle && a.tint == b.tint &&
               a.lineLimit == b.lineLimit && a.multilineTextAlignment == b.multilineTextAlignment &&
               a.progressViewStyle == b.progressViewStyle;
    }

    static bool sameLines(const std::vector<TextLine>& a, const std::vector<TextLine>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TextLine& x, const TextLine& y) {
            return x.text == y.text && x.width == y.width && x.baseline == y.baseline;
        });
    }

    bool compare(const LayoutNode& a, const LayoutNode& b) {
        const ViewContent& content = a.view.node().content;
        const ViewContent& other = b.view.node().content;
        if (content.index() != other.index() || a.frame != b.frame ||
            a.children.size() != b.children.size() || !sameDrawnEnvironment(a.environment, b.environment))
            return false;
        if (std::holds_alternative<TextElement>(content)) {
            if (a.text != b.text || !sameLines(a.lines, b.lines)) {
                m_texts.push_back(&a);
                m_texts.push_back(&b);
            }
        } else if (const auto* image = std::get_if<ImageElement>(&content)) {
            const auto& otherImage = std::get<ImageElement>(other);
            if (image->systemName != otherImage.systemName || image->uiImage != otherImage.uiImage ||
                (image->uiImage && image->uiImage->isLost()))
                return false;
        } else if (const auto* shape = std::get_if<ShapeElement>(&content)) {
            const auto& otherShape = std::get<ShapeElement>(other);
            if (!(shape->shape == otherShape.shape) || shape->fill != otherShape.fill ||
                !(shape->fillStyle == otherShape.fillStyle))
                return false;
        } else if (const auto* color = std::get_if<ColorElement>(&content)) {
            if (color->color != std::get<ColorElement>(other).color) return false;
        } else if (const auto* progress = std::get_if<ProgressViewElement>(&content)) {
            const auto& otherProgress = std::get<ProgressViewElement>(other);
            if (progress->kind != otherProgress.kind) return false;
            if (progress->kind == ProgressViewElement::Kind::value) {
                if (progress->value.value != otherProgress.value.value ||
                    progress->value.total != otherProgress.value.total)
                    return false;
            } else {
                if (!(progress->timer.timerInterval == otherProgress.timer.timerInterval) ||
                    progress->timer.countsDown != otherProgress.timer.countsDown)
                    return false;
                if (m_instantsDiffer)
                    mark(m_grid.aligned(a.frame).minY() - 1, m_grid.aligned(a.frame).maxY() + 1);
            }
        } else if (const auto* clip = std::get_if<ClipShapeModifier>(&content)) {
            const auto& otherClip = std::get<ClipShapeModifier>(other);
            if (!(clip->shape == otherClip.shape) || !(clip->fillStyle == otherClip.fillStyle)) return false;
        }
        for (std::size_t i = 0; i < a.children.size(); ++i)
            if (!compare(a.children[i], b.children[i])) return false;
        return true;
    }

    PixelGrid m_grid;
    double m_scale;
    bool m_instantsDiffer = false;
    std::vector<bool> m_rows;
    std::vector<const LayoutNode*> m_texts;
};

Renderer::Renderer() = default;

bool Renderer::decodeImages(const RenderSurface& surface, std::span<const LayoutTree> trees,
                            double imageScale) const {
    const PixelGrid grid(surface.scale);
    bool all = true;
    for (const LayoutTree& tree : trees) all = decodeImagesOf(tree.root, grid, imageScale) && all;
    return all;
}

void Renderer::draw(cairo_t* cr, const RenderSurface& surface, std::span<const LayoutTree> trees,
                    double imageScale) const {
    std::lock_guard lock(m_mutex);
    const auto fonts = m_fonts.lock();
    FrameDrawing frame(m_fonts);
    drawPass(cr, surface, trees, imageScale, frame);
}

// Its pango objects go back to the shared font map, which is used under its lock alone.
Renderer::FrameDrawing::~FrameDrawing() {
    const auto lock = fonts.lock();
    layouts.clear();
    fallbackContext.reset();
    context.reset();
}

void Renderer::drawPass(cairo_t* cr, const RenderSurface& surface, std::span<const LayoutTree> trees,
                        double imageScale, FrameDrawing& frame,
                        std::optional<std::pair<double, double>> reached) const {
    cairo_save(cr);
    cairo_new_path(cr);
    appendShapePath(cr, surface.shape, Rect{{0, 0}, surface.size});
    cairo_clip(cr);
    if (surface.background) {
        setSource(cr, *surface.background);
        cairo_paint(cr);
    }
    if (!frame.context) frame.context = m_fonts.makeContext();
    pango_cairo_update_context(cr, frame.context.get());
    Painter painter(cr, m_fonts, frame, m_measurer, imageScale, surface.scale);
    painter.drawOnlyReaching(reached);
    for (const LayoutTree& tree : trees) painter.drawTree(tree);
    cairo_restore(cr);
}

Expected<Data> Renderer::renderPNG(const RenderSurface& surface, std::span<const LayoutTree> trees) const {
    return renderPNG(surface, trees, nullptr, nullptr, nullptr);
}

Expected<Data> Renderer::renderPNG(const RenderSurface& surface, std::span<const LayoutTree> trees,
                                   PngFrameHistory& history) const {
    return renderPNG(surface, trees, &history, nullptr, nullptr);
}

Expected<Data> Renderer::renderPNG(const RenderSurface& surface, std::span<const LayoutTree> trees,
                                   FrameHistory& history) const {
    if (auto error = checkSurface(surface)) return *error;
    std::lock_guard lock(history.m_mutex);
    const int height = std::max(1, static_cast<int>(std::lround(surface.size.height * surface.scale)));
    std::optional<DrawnDifference> difference;
    if (history.m_drawn && history.m_size == surface.size && history.m_scale == surface.scale &&
        history.m_shape == surface.shape && history.m_background == surface.background &&
        history.m_trees.size() == trees.size()) {
        difference.emplace(surface.scale, height);
        bool same = true;
        for (std::size_t i = 0; i < trees.size() && same; ++i)
            same = difference->compare(history.m_trees[i], trees[i]);
        if (!same) difference.reset();
    }
    // Until this frame is whole, the history holds no trees to compare with; the last
    // frame's live on while its texts are measured.
    const std::vector<LayoutTree> last = std::move(history.m_trees);
    history.m_drawn = false;
    history.m_trees.clear();
    Expected<Data> png =
        renderPNG(surface, trees, &history.m_png, &history, difference ? &*difference : nullptr);
    if (!png) return png;
    try {
        history.m_trees.assign(trees.begin(), trees.end());
    } catch (const std::bad_alloc&) {
        history.m_trees.clear();
        return png;
    }
    history.m_size = surface.size;
    history.m_scale = surface.scale;
    history.m_shape = surface.shape;
    history.m_background = surface.background;
    history.m_drawn = true;
    return png;
}

Expected<Data> Renderer::renderPNG(const RenderSurface& surface, std::span<const LayoutTree> trees,
                                   PngFrameHistory* history, FrameHistory* frames,
                                   DrawnDifference* difference) const {
    if (auto error = checkSurface(surface)) return *error;
    const int width = std::max(1, static_cast<int>(std::lround(surface.size.width * surface.scale)));
    const int height = std::max(1, static_cast<int>(std::lround(surface.size.height * surface.scale)));
    const int bandHeight = std::min(height, bandRows);
    // A surface drawn again and again keeps its band's pixels, which are cleared where drawn.
    CairoSurfacePtr made;
    cairo_surface_t* band = nullptr;
    if (frames && frames->m_band && cairo_image_surface_get_width(frames->m_band.get()) == width &&
        cairo_image_surface_get_height(frames->m_band.get()) == bandHeight) {
        band = frames->m_band.get();
    } else {
        made.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, bandHeight));
        if (cairo_surface_status(made.get()) != CAIRO_STATUS_SUCCESS) {
            return Error{std::string("Could not make the drawing surface: ") +
                         cairo_status_to_string(cairo_surface_status(made.get()))};
        }
        band = made.get();
        if (frames) frames->m_band = std::move(made);
    }
    // With an encoder that works in the background, a second band is drawn while the
    // workers encode the one before it, and the two take turns. Both outlive the encoder.
    CairoSurfacePtr otherBand;
    std::optional<PngBandEncoder> encoder;
    if (history)
        encoder.emplace(width, height, *history);
    else
        encoder.emplace(width, height);
    PngBandEncoder& png = *encoder;
    if (png.encodesInBackground() && height > bandRows) {
        otherBand.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, bandRows));
        if (cairo_surface_status(otherBand.get()) != CAIRO_STATUS_SUCCESS) otherBand.reset();
    }

    FrameDrawing frame(m_fonts);
    // Rows are drawn only where they may differ from the last frame, when its rows are kept.
    std::optional<std::vector<bool>> changed;
    if (difference && png.keepsLastFrame()) {
        if (!difference->texts().empty()) {
            cairo_surface_set_device_offset(band, 0, 0);
            CairoPtr cr(cairo_create(band));
            cairo_scale(cr.get(), surface.scale, surface.scale);
            std::lock_guard lock(m_mutex);
            const auto fonts = m_fonts.lock();
            if (!frame.context) frame.context = m_fonts.makeContext();
            pango_cairo_update_context(cr.get(), frame.context.get());
            Painter painter(cr.get(), m_fonts, frame, m_measurer, surface.scale, surface.scale);
            // The texts come in pairs, the last frame's node before this one's.
            const std::vector<const LayoutNode*>& texts = difference->texts();
            for (std::size_t i = 0; i < texts.size(); ++i) {
                const LayoutNode& text = *texts[i];
                if (text.lines.empty() && !text.text.empty()) {
                    difference->markText(text);
                } else if (const auto ink = painter.inkOf(text, i % 2 == 1)) {
                    difference->mark(ink->first, ink->second);
                }
            }
        }
        changed = std::move(*difference).rows();
    }
    if (frames) {
        frames->m_bands = (height + bandRows - 1) / bandRows;
        frames->m_rows = height;
        frames->m_drawnBands = 0;
        frames->m_drawnRows = 0;
    }
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        // The band's rows drawn again, [first, end).
        int first = 0, end = rows;
        if (changed) {
            const auto begin = changed->begin() + top;
            first = int(std::find(begin, begin + rows, true) - begin);
            if (first == rows) {
                if (!png.addKeptRows(rows)) return png.finish();
                continue;
            }
            end = rows - int(std::find(std::make_reverse_iterator(begin + rows),
                                       std::make_reverse_iterator(begin), true) -
                             std::make_reverse_iterator(begin + rows));
        }
        // A band drawn in part is drawn as a whole band is, on the same pixels, but only the
        // views that reach its changed rows are drawn: the rows taken are the very rows a
        // whole band gives, since every view that lands there is drawn as it would be. A
        // clip or a smaller surface would not do: where an outline's edges start changes
        // the coverage cairo gives them a step apart, even rows away.
        const bool part = first > 0 || end < rows;
        const std::optional<std::pair<double, double>> reached =
            part ? std::optional(std::pair((top + first) / surface.scale, (top + end) / surface.scale))
                 : std::nullopt;
        // The band is a window on the frame's device space: the trees are drawn in
        // frame coordinates and only the band's rows land. Only the rows taken need to
        // start clear.
        cairo_surface_t* const target = otherBand && (top / bandRows) % 2 == 1 ? otherBand.get() : band;
        unsigned char* const pixels = cairo_image_surface_get_data(target);
        const int stride = cairo_image_surface_get_stride(target);
        cairo_surface_flush(target);
        std::memset(pixels + std::size_t(first) * std::size_t(stride), 0,
                    std::size_t(stride) * std::size_t(end - first));
        cairo_surface_mark_dirty(target);
        cairo_surface_set_device_offset(target, 0, -top);
        {
            CairoPtr cr(cairo_create(target));
            cairo_scale(cr.get(), surface.scale, surface.scale);
            {
                std::lock_guard lock(m_mutex);
                const auto fonts = m_fonts.lock();
                drawPass(cr.get(), surface, trees, surface.scale, frame, reached);
            }
            if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
                return Error{std::string("Could not draw the frame: ") +
                             cairo_status_to_string(cairo_status(cr.get()))};
            }
        }
        cairo_surface_flush(target);
        if (otherBand) {
            if (!png.addRowsInBackground(pixels, stride, rows)) return png.finish();
        } else if (!png.addKeptRows(first) ||
                   !png.addRows(pixels + std::size_t(first) * std::size_t(stride), stride, end - first) ||
                   !png.addKeptRows(rows - end)) {
            return png.finish();
        }
        if (frames) {
            ++frames->m_drawnBands;
            frames->m_drawnRows += end - first;
        }
    }
    return png.finish();
}

Expected<Bitmap> Renderer::renderBitmap(const RenderSurface& surface,
                                        std::span<const LayoutTree> trees) const {
    if (auto error = checkSurface(surface)) return *error;
    const int width = std::max(1, static_cast<int>(std::lround(surface.size.width * surface.scale)));
    const int height = std::max(1, static_cast<int>(std::lround(surface.size.height * surface.scale)));
    Bitmap frame = Bitmap::blank(width, height);
    CairoSurfacePtr target(cairo_image_surface_create_for_data(frame.pixels.data(), CAIRO_FORMAT_ARGB32,
                                                               width, height, frame.stride));
    if (cairo_surface_status(target.get()) != CAIRO_STATUS_SUCCESS) {
        return Error{std::string("Could not make the drawing surface: ") +
                     cairo_status_to_string(cairo_surface_status(target.get()))};
    }
    {
        CairoPtr cr(cairo_create(target.get()));
        cairo_scale(cr.get(), surface.scale, surface.scale);
        draw(cr.get(), surface, trees, surface.scale);
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
            return Error{std::string("Could not draw the frame: ") +
                         cairo_status_to_string(cairo_status(cr.get()))};
        }
    }
    cairo_surface_flush(target.get());
    return frame;
}

Expected<Data> Renderer::renderPNG(const RenderSurface& surface, const LayoutTree& tree) const {
    return renderPNG(surface, std::span<const LayoutTree>(&tree, 1));
}

Expected<std::string> Renderer::renderSVG(const RenderSurface& surface,
                                          std::span<const LayoutTree> trees) const {
    if (auto error = checkSurface(surface)) return *error;
    std::vector<std::uint8_t> bytes;
    {
        CairoSurfacePtr target(cairo_svg_surface_create_for_stream(appendToBytes, &bytes, surface.size.width,
                                                                   surface.size.height));
        if (cairo_surface_status(target.get()) != CAIRO_STATUS_SUCCESS) {
            return Error{std::string("Could not make the SVG surface: ") +
                         cairo_status_to_string(cairo_surface_status(target.get()))};
        }
        // One point becomes one CSS pixel, the size the preview page shows surfaces at.
        cairo_svg_surface_set_document_unit(target.get(), CAIRO_SVG_UNIT_PX);
        {
            CairoPtr cr(cairo_create(target.get()));
            draw(cr.get(), surface, trees, surface.scale);
        }
        cairo_surface_finish(target.get());
        if (cairo_surface_status(target.get()) != CAIRO_STATUS_SUCCESS) {
            return Error{std::string("Could not write the SVG: ") +
                         cairo_status_to_string(cairo_surface_status(target.get()))};
        }
    }
    return std::string(bytes.begin(), bytes.end());
}

Expected<std::string> Renderer::renderSVG(const RenderSurface& surface, const LayoutTree& tree) const {
    return renderSVG(surface, std::span<const LayoutTree>(&tree, 1));
}
