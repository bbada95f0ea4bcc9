#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"
#include "platform/foundation/Geometry.h"
#include "platform/layout/LayoutTree.h"
#include "platform/render/PangoFontContext.h"
#include "platform/render/PangoPointers.h"
#include "platform/render/PangoTextMeasurer.h"
#include "platform/render/PngBandEncoder.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"
#include "platform/uikit/Bitmap.h"

#include <cairo.h>

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The surface a frame is drawn on: its size in points, its pixels per point, and the
// outline of the whole surface (a widget's rounded rectangle, an island piece's
// capsule), outside which nothing is drawn and the pixels stay transparent.
struct RenderSurface {
    Size size;
    double scale = 1;
    Shape shape = Rectangle();
    std::optional<Color> background;  // painted inside the shape before the trees
};

// What the last frame of a surface that is drawn again and again (one that moves with
// the clock) leaves for the next: the trees and surface it was drawn from, its rows and
// encoding (PngFrameHistory), and the band it was drawn in. About the size of the
// frame's pixels.
class FrameHistory {
public:
    // Of the last frame: how many of its bands were drawn in whole or in part, and how
    // many it has; how many of its rows were drawn, and how many it has.
    int drawnBands() const { return m_drawnBands; }
    int bands() const { return m_bands; }
    int drawnRows() const { return m_drawnRows; }
    int rows() const { return m_rows; }
    const PngFrameHistory& png() const { return m_png; }

private:
    friend class Renderer;
    std::mutex m_mutex;  // one frame at a time
    PngFrameHistory m_png;
    bool m_drawn = false;  // the trees and surface below are of the frame the rows hold
    Size m_size;
    double m_scale = 1;
    Shape m_shape = Rectangle();
    std::optional<Color> m_background;
    std::vector<LayoutTree> m_trees;
    CairoSurfacePtr m_band;
    int m_drawnBands = 0;
    int m_bands = 0;
    int m_drawnRows = 0;
    int m_rows = 0;
};

// Draws laid-out view trees with cairo and pango: shapes, colours, text, symbols,
// images and progress views, each where layout placed it.
//
// Trees are drawn back to front in the order given, all in the surface's
// coordinates. Timer-driven views are drawn as they stand at their tree's instant.
// Safe to call from several threads; drawing is serialized.
class Renderer {
public:
    Renderer();

    Expected<Data> renderPNG(const RenderSurface& surface, std::span<const LayoutTree> trees) const;
    // The next frame of a surface whose frames are drawn again and again (one that moves
    // with the clock), encoded on this thread alone. When the trees draw what the last
    // frame's drew but for texts that changed and progress views at another instant (a
    // tick of the clock), only the rows those reach (a text's where its glyphs leave ink)
    // are drawn again, with only the views that reach them, and the rest are taken from
    // the last frame; rows equal to the last frame's are not encoded again. The same
    // pixels as without a history.
    Expected<Data> renderPNG(const RenderSurface& surface, std::span<const LayoutTree> trees,
                             FrameHistory& history) const;
    // The same, with the encoding's history alone: every band is drawn.
    Expected<Data> renderPNG(const RenderSurface& surface, std::span<const LayoutTree> trees,
                             PngFrameHistory& history) const;
    Expected<Data> renderPNG(const RenderSurface& surface, const LayoutTree& tree) const;

    // The whole frame in memory, for encoders that take frames whole (an animation).
    Expected<Bitmap> renderBitmap(const RenderSurface& surface, std::span<const LayoutTree> trees) const;

    // An SVG document sized in points; images inside it are embedded at the
    // surface's scale, text is drawn as outlines.
    Expected<std::string> renderSVG(const RenderSurface& surface, std::span<const LayoutTree> trees) const;
    Expected<std::string> renderSVG(const RenderSurface& surface, const LayoutTree& tree) const;

    // Draws into a context whose user units are points, with the surface's shape as
    // the clip. imageScale is how many pixels a point of the target holds, for
    // decoding images at about the size they are drawn.
    void draw(cairo_t* cr, const RenderSurface& surface, std::span<const LayoutTree> trees,
              double imageScale) const;

    // Decodes every image of the trees at the size draw() paints it at (the image keeps
    // the decode), before anything is drawn: true when each gave its pixels, false when
    // some image did not decode, such as one whose file changed since the image was made
    // (UIImage::isLost). A caller that lays out again views that then draw such an image
    // as none never draws a tile without its pixels.
    bool decodeImages(const RenderSurface& surface, std::span<const LayoutTree> trees,
                      double imageScale) const;

    // The measurer whose lines the drawing follows; layout should measure with it.
    const PangoTextMeasurer& measurer() const { return m_measurer; }

    struct FrameDrawing;

private:
    class DrawnDifference;
    // With an encoder's history; with a surface's, its band, and with what differs from its
    // last frame, only the rows that may differ drawn again (none: all of them).
    Expected<Data> renderPNG(const RenderSurface& surface, std::span<const LayoutTree> trees,
                             PngFrameHistory* history, FrameHistory* frames,
                             DrawnDifference* difference) const;
    // One pass of draw(), with what the passes of one frame share; m_mutex and the font
    // map's lock held.
    // With the rows reached (in points), only the views that may reach them are drawn.
    void drawPass(cairo_t* cr, const RenderSurface& surface, std::span<const LayoutTree> trees,
                  double imageScale, FrameDrawing& frame,
                  std::optional<std::pair<double, double>> reached = std::nullopt) const;

    PangoFontContext m_fonts;
    PangoTextMeasurer m_measurer;
    mutable std::mutex m_mutex;
};
