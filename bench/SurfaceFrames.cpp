/*
 * Starts the widget extension on a directory of sample data and turns its surfaces into pixels and
 * PNGs, stage by stage or as whole frames. start() has to succeed first, since it fills the widget
 * views, the activity and the instant that layOut() reads. From a layout, frame(), tick() and
 * mediumWithTitle() go through renderSurfaceOf() to the renderer's renderPNG, and only the ticks
 * hand it a frame history. paint() and encode() are a separate path joined by m_image, so encode()
 * needs an earlier paint().
 */
#include "bench/SurfaceFrames.h"

#include "extension/ExtensionMain.h"
#include "platform/activitykit/ActivityCoder.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/host/DeviceProfile.h"
#include "platform/host/SurfaceContents.h"
#include "platform/host/SurfaceName.h"
#include "platform/render/PngBandEncoder.h"
#include "platform/widgetkit/ExtensionPoint.h"
#include "shared/WidgetShared.h"
#include "widget/TovanaWidget.h"
#include "widget/TovanaWidgetView.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

Expected<JSON> readJSON(const std::filesystem::path& path) {
    const Expected<Data> bytes = Data::contentsOf(URL::fileURL(path.string()), 1 << 20);
    if (!bytes) return Error{bytes.error().message};
    return JSONSerialization::parse(bytes->text());
}

// layOut() looks these three up with at(), which throws for a family that start() did not store.
constexpr WidgetFamily families[] = {WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                     WidgetFamily::systemLarge};

// The rows renderPNG draws and hands to the encoder at a time.
constexpr int bandRows = 128;

}  // namespace

Expected<std::unique_ptr<SurfaceFrames>> SurfaceFrames::start(const std::string& examplesDirectory) {
    const std::filesystem::path examples(examplesDirectory);
    // This comes before the extension starts, so that the timelines asked for below are made with
    // the sample container in place.
    FileManager::defaultManager().overrideContainer(WidgetShared::appGroup,
                                                    URL::fileURL((examples / "container").string()));
    const Expected<std::vector<WidgetConfiguration>> widgets = startExtension(&extensionMain);
    if (!widgets) return Error{"the extension did not start: " + widgets.error().message};
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<SurfaceFrames> frames(new SurfaceFrames());
    const DeviceProfile& profile = DeviceProfile::defaultProfile();
    for (const WidgetConfiguration& configuration : *widgets) {
        // The check for an empty map makes the first matching configuration win; a later one of
        // the same kind is passed over.
        if (const auto* widget = configuration.staticConfiguration();
            widget && widget->kind() == TovanaWidget::kind && frames->m_widgetViews.empty()) {
            for (WidgetFamily family : families) {
                const TimelineProviderContext context{
                    .family = family, .isPreview = false, .displaySize = *profile.widgetSize(family)};
                const std::optional<AnyTimeline> timeline = widget->timeline(context);
                if (!timeline || timeline->entries.empty()) return Error{"the provider gave no entry"};
                // Only the view of the first entry is kept, so every later layout of this family
                // starts from the same view and differs only by the instant in its options.
                frames->m_widgetViews.emplace(family, timeline->entries.front().view(family));
            }
        }
        if (const auto* activity = configuration.activityConfiguration(); activity && !frames->m_activity) {
            const Expected<JSON> attributes = readJSON(examples / "activity" / "attributes.json");
            const Expected<JSON> state = readJSON(examples / "activity" / "state_playing.json");
            if (!attributes || !state) return Error{"cannot read the sample activity"};
            Expected<ActivityPresentation> presented = activity->present(*attributes, *state);
            if (!presented) return Error{presented.error().message};
            frames->m_activity = std::move(presented).value();
            // An anchor that does not decode is no error: m_instant then keeps its default value.
            // Otherwise the frames are set 10 s after it.
            if (const auto anchor = ActivityCoder::decodeDate(state->value("anchor", JSON())))
                frames->m_instant = anchor->addingTimeInterval(10);
        }
    }
    if (frames->m_widgetViews.empty() || !frames->m_activity)
        return Error{"the extension lacks the widget or the activity"};
    return frames;
}

std::vector<SurfaceKind> SurfaceFrames::kinds() const {
    return allSurfaceKinds();
}

Expected<LaidOutSurface> SurfaceFrames::layOut(SurfaceKind kind) const {
    return layOut(kind, m_instant);
}

// Relies on start() having stored all three families and the activity. The default branch takes
// every kind not named above it as a part of the Dynamic Island, so a new kind of another sort
// needs its own case.
Expected<LaidOutSurface> SurfaceFrames::layOut(SurfaceKind kind, Date instant) const {
    const SurfaceLayoutOptions options{.profile = &DeviceProfile::defaultProfile(), .instant = instant};
    const TextMeasurer& measurer = m_renderer.measurer();
    switch (kind) {
        case SurfaceKind::systemSmall:
            return layoutWidget(m_widgetViews.at(WidgetFamily::systemSmall), WidgetFamily::systemSmall,
                                measurer, options);
        case SurfaceKind::systemMedium:
            return layoutWidget(m_widgetViews.at(WidgetFamily::systemMedium), WidgetFamily::systemMedium,
                                measurer, options);
        case SurfaceKind::systemLarge:
            return layoutWidget(m_widgetViews.at(WidgetFamily::systemLarge), WidgetFamily::systemLarge,
                                measurer, options);
        case SurfaceKind::lockScreen:
            return layoutLockScreen(m_activity->lockScreen, measurer, options);
        default:
            return layoutDynamicIsland(m_activity->dynamicIsland, kind, measurer, options);
    }
}

Status SurfaceFrames::paint(const LaidOutSurface& surface) {
    // Layout sizes become whole pixels, at least 1 each way: a width of 158.3 at scale 3 is 474.9,
    // so 475 pixels.
    const int width = std::max(1, static_cast<int>(std::lround(surface.size.width * surface.scale)));
    const int height = std::max(1, static_cast<int>(std::lround(surface.size.height * surface.scale)));
    // An image of the right size is used again, so repeated paints of one surface do not pay for a
    // new allocation.
    if (!m_image || cairo_image_surface_get_width(m_image.get()) != width ||
        cairo_image_surface_get_height(m_image.get()) != height)
        m_image.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    cairo_t* cr = cairo_create(m_image.get());
    // A reused image still holds the previous drawing, so it is cleared first; OVER is then
    // restored for normal blending.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, surface.scale, surface.scale);
    m_renderer.draw(cr, renderSurfaceOf(surface, surface.scale), surface.trees, surface.scale);
    // Read before the context is destroyed. Cairo keeps the first error of a context, so this one
    // check covers all the calls above, a failed image creation included.
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    // Completes pending drawing before encode() reads the pixel memory directly.
    cairo_surface_flush(m_image.get());
    if (status != CAIRO_STATUS_SUCCESS) return Error{cairo_status_to_string(status)};
    return success();
}

Expected<Data> SurfaceFrames::encode() const {
    if (!m_image) return Error{"nothing was painted"};
    cairo_surface_t* image = m_image.get();
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* pixels = cairo_image_surface_get_data(image);
    PngBandEncoder png(width, height);
    // The last band takes what is left: 300 rows go as 128, 128 and 44. A refused band ends the
    // loop, and finish() gives the result either way.
    for (int top = 0; top < height; top += bandRows)
        if (!png.addRows(pixels + std::size_t(top) * std::size_t(stride), stride,
                         std::min(bandRows, height - top)))
            break;
    return png.finish();
}

Expected<Data> SurfaceFrames::frame(SurfaceKind kind) const {
    return frame(kind, m_instant);
}

// Passes no history, so a whole frame neither uses nor changes what the ticks keep in m_histories.
Expected<Data> SurfaceFrames::frame(SurfaceKind kind, Date instant) const {
    const Expected<LaidOutSurface> surface = layOut(kind, instant);
    if (!surface) return Error{surface.error().message};
    return m_renderer.renderPNG(renderSurfaceOf(*surface, surface->scale), surface->trees);
}

Expected<int> SurfaceFrames::tick(Date instant) const {
    int drawn = 0;
    for (SurfaceKind kind : kinds()) {
        const Expected<LaidOutSurface> surface = layOut(kind, instant);
        if (!surface) return Error{surface.error().message};
        // The test needs the finished layout, so surfaces that stand still cost a layout on each
        // tick but are neither drawn nor counted.
        if (!isTimerDriven(*surface)) continue;
        // The first tick of a kind creates its empty history here; later ticks pass the same one
        // again.
        const Expected<Data> png = m_renderer.renderPNG(renderSurfaceOf(*surface, surface->scale),
                                                        surface->trees, m_histories[kind]);
        if (!png) return Error{png.error().message};
        ++drawn;
    }
    return drawn;
}

// Draws whatever kind is asked for, without the timer test, and shares its history with the tick
// over all surfaces.
Expected<Data> SurfaceFrames::tick(SurfaceKind kind, Date instant) const {
    const Expected<LaidOutSurface> surface = layOut(kind, instant);
    if (!surface) return Error{surface.error().message};
    return m_renderer.renderPNG(renderSurfaceOf(*surface, surface->scale), surface->trees, m_histories[kind]);
}

// Builds the entry by hand instead of asking the provider, so each call also pays for copying the
// title and building the view.
Expected<Data> SurfaceFrames::mediumWithTitle(const std::string& title) const {
    TovanaEntry entry;
    entry.date = m_instant;
    entry.state.id = "ep-bench";
    entry.state.title = title;
    entry.state.podcast = "慢谈林间";
    entry.state.time = "18:20 / 46:05";
    // Agrees with the time text: 18:20 is 1100 s and 46:05 is 2765 s, which gives 39.8 percent.
    entry.state.percent = 39.8;
    entry.state.hasProgress = true;
    entry.state.playing = true;
    entry.state.empty = false;
    const View view = TovanaWidgetView{entry}.body();
    const Expected<LaidOutSurface> surface =
        layoutWidget(view, WidgetFamily::systemMedium, m_renderer.measurer(),
                     {.profile = &DeviceProfile::defaultProfile(), .instant = m_instant});
    if (!surface) return Error{surface.error().message};
    return m_renderer.renderPNG(renderSurfaceOf(*surface, surface->scale), surface->trees);
}
