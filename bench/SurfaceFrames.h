#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Expected.h"
#include "platform/host/Surface.h"
#include "platform/render/Renderer.h"
#include "platform/widgetkit/WidgetConfiguration.h"

#include <cairo.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Every surface of the sample data (examples/container and examples/activity), as the
// widget host draws it, with the stages of a frame apart: layout, drawing the pixels,
// encoding them, and the whole frame (layout and PNG) as the host makes it.
class SurfaceFrames {
public:
    // Starts the extension through its entry, takes each family's entry from a
    // timeline of the sample container and presents the sample activity, drawn 10 s
    // after its anchor as `tovana render --all` draws it.
    static Expected<std::unique_ptr<SurfaceFrames>> start(const std::string& examplesDirectory);

    std::vector<SurfaceKind> kinds() const;
    Expected<LaidOutSurface> layOut(SurfaceKind kind) const;
    Expected<LaidOutSurface> layOut(SurfaceKind kind, Date instant) const;
    // Draws the surface into one image of the whole frame, kept for encode().
    Status paint(const LaidOutSurface& surface);
    // Encodes the image the last paint() drew, in the bands renderPNG hands over.
    Expected<Data> encode() const;
    Expected<Data> frame(SurfaceKind kind) const;
    Expected<Data> frame(SurfaceKind kind, Date instant) const;

    // One tick of the clock at an instant: every surface that moves with the clock laid
    // out and drawn to PNG with the history of its last frame, as the host redraws them
    // each second. Returns how many.
    Expected<int> tick(Date instant) const;
    // One surface's frame at the next tick: laid out and drawn with the history of its
    // last frame, as the host draws a surface that moves with the clock.
    Expected<Data> tick(SurfaceKind kind, Date instant) const;

    // The medium widget of the sample state with another title, without artwork, laid
    // out and drawn to PNG.
    Expected<Data> mediumWithTitle(const std::string& title) const;

    // What the last tick of a surface left for its next.
    const FrameHistory& history(SurfaceKind kind) const { return m_histories[kind]; }

    const Renderer& renderer() const { return m_renderer; }
    Date instant() const { return m_instant; }

private:
    SurfaceFrames() = default;

    Renderer m_renderer;
    std::map<WidgetFamily, View> m_widgetViews;
    std::optional<ActivityPresentation> m_activity;
    Date m_instant{};
    mutable std::map<SurfaceKind, FrameHistory> m_histories;
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> m_image{nullptr,
                                                                               cairo_surface_destroy};
};
