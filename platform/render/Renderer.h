#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"
#include "platform/foundation/Geometry.h"
#include "platform/layout/LayoutTree.h"
#include "platform/render/PangoFontContext.h"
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

// The surface a frame is drawn on: its size in points, its pixels per point, and the
// outline of the whole surface (a widget's rounded rectangle, an island piece's
// capsule), outside which nothing is drawn and the pixels stay transparent.
struct RenderSurface {
    Size size;
    double scale = 1;
    Shape shape = Rectangle();
    std::optional<Color> background;  // painted inside the shape before the trees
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
    // with the clock): the rows equal to its last frame's, kept in the history, are not
    // encoded again, and the frame is encoded on this thread alone. The same bytes as
    // without a history.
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

private:
    Expected<Data> renderPNG(const RenderSurface& surface, std::span<const LayoutTree> trees,
                             PngFrameHistory* history) const;

    PangoFontContext m_fonts;
    PangoTextMeasurer m_measurer;
    mutable std::mutex m_mutex;
};
