#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"
#include "platform/host/Surface.h"
#include "platform/render/Renderer.h"
#include "platform/widgetkit/WidgetConfiguration.h"

#include <memory>
#include <optional>
#include <string>

// The whole road of one large home-screen widget frame, as the widget host draws it:
// the extension started through its entry, its provider reading the state file and the
// artwork from the shared container, the entry's views laid out at the large family's
// size with the renderer's pango measurer, and the frame drawn to PNG.
class LargeWidgetFrame {
public:
    // Writes a playing state naming `widget_art.jpg` and that artwork into the folder,
    // which becomes the app group's container for this process.
    static Status prepareContainer(const std::string& folder, const Data& artworkJpeg);

    // Starts the extension; the fonts are loaded when the renderer is made.
    static Expected<LargeWidgetFrame> start();

    // One frame from scratch: a new timeline (so the files are read again and the
    // artwork's image made, or found unchanged), the view, its layout and the PNG.
    Expected<Data> draw() const;

    // The stages of draw(), to time them apart: a new timeline and its entry's view
    // laid out; and the laid-out surface painted into pixels without encoding them
    // (a surface painted before paints its artwork from the image's kept decode).
    Expected<LaidOutSurface> layOut() const;
    Status paint(const LaidOutSurface& surface) const;

private:
    LargeWidgetFrame(AnyStaticConfiguration widget, std::shared_ptr<const Renderer> renderer)
        : m_widget(std::move(widget)),
          m_renderer(std::move(renderer)),
          m_shown(std::make_shared<std::optional<AnyTimelineEntry>>()) {}

    AnyStaticConfiguration m_widget;
    std::shared_ptr<const Renderer> m_renderer;
    // The entry of the last timeline, kept until the next one is made, as the host keeps
    // the entry it shows.
    std::shared_ptr<std::optional<AnyTimelineEntry>> m_shown;
};
