/*
 * Draws one large widget frame from a state file and an artwork in a folder, either in one call or
 * in stages that can be timed apart. The container is prepared before a frame is drawn, because
 * that step points the app group at the folder. Starting picks the widget out of the extension's
 * configurations and pairs it with a renderer. Drawing and painting both work from the layout
 * stage's result: one turns it into PNG bytes, the other into pixels that are dropped.
 */
#include "bench/LargeWidgetFrame.h"

#include "bench/ArtworkFixture.h"
#include "extension/ExtensionMain.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/host/Surface.h"
#include "platform/widgetkit/ExtensionPoint.h"
#include "shared/WidgetShared.h"
#include "widget/TovanaWidget.h"

#include <cairo.h>

#include <cmath>
#include <filesystem>

Status LargeWidgetFrame::prepareContainer(const std::string& folder, const Data& artworkJpeg) {
    const JSON state = {{"id", "ep-bench"},       {"title", "第 87 集：在城市边缘种一片森林"},
                        {"podcast", "慢谈林间"},  {"time", "18:20 / 46:05"},
                        {"percent", 39.8},        {"hasProgress", true},
                        {"playing", true},        {"live", false},
                        {"empty", false},         {"dark", false},
                        {"art", "widget_art.jpg"}};
    const std::filesystem::path root(folder);
    // A failed write returns before the override below, so the container set earlier stays in
    // force.
    if (!ArtworkFixture::writeFile((root / WidgetShared::stateFile).string(), Data(state.dump())) ||
        !ArtworkFixture::writeFile((root / "widget_art.jpg").string(), artworkJpeg))
        return Error{"cannot write the container in " + folder};
    FileManager::defaultManager().overrideContainer(WidgetShared::appGroup, URL::fileURL(root.string()));
    return success();
}

Expected<LargeWidgetFrame> LargeWidgetFrame::start() {
    const Expected<std::vector<WidgetConfiguration>> widgets = startExtension(&extensionMain);
    if (!widgets) return Error{"the extension did not start: " + widgets.error().message};
    // The first static configuration of the right kind wins, and others are passed over. The frame
    // takes its own copy, since the list ends with this call.
    for (const WidgetConfiguration& configuration : *widgets)
        if (const auto* widget = configuration.staticConfiguration();
            widget && widget->kind() == TovanaWidget::kind)
            return LargeWidgetFrame(*widget, std::make_shared<const Renderer>());
    return Error{"the extension has no widget of kind " + std::string(TovanaWidget::kind)};
}

Expected<LaidOutSurface> LargeWidgetFrame::layOut() const {
    constexpr WidgetFamily family = WidgetFamily::systemLarge;
    const DeviceProfile& profile = DeviceProfile::defaultProfile();
    const TimelineProviderContext context{
        .family = family, .isPreview = false, .displaySize = *profile.widgetSize(family)};
    const std::optional<AnyTimeline> timeline = m_widget.timeline(context);
    // Returning here leaves the shown entry as it was.
    if (!timeline || timeline->entries.empty()) return Error{"the provider gave no entry"};
    // The new entry replaces the shown one only once it is made, as in the host: an
    // unchanged cover is then the shown entry's image, checked and decoded before.
    *m_shown = timeline->entries.front();
    const AnyTimelineEntry& entry = **m_shown;
    return layoutWidgetDecoded([&] { return entry.view(family); }, family, *m_renderer,
                               {.profile = &profile});
}

Status LargeWidgetFrame::paint(const LaidOutSurface& surface) const {
    // Rounding up keeps a partly covered last pixel: 100.5 points at scale 3 are 301.5, so 302
    // pixels.
    const int width = static_cast<int>(std::ceil(surface.size.width * surface.scale));
    const int height = static_cast<int>(std::ceil(surface.size.height * surface.scale));
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, surface.scale, surface.scale);
    m_renderer->draw(cr, renderSurfaceOf(surface, surface.scale), surface.trees, surface.scale);
    // Cairo keeps a context's first error, so one check after drawing also covers a surface that
    // could not be created. It must be read before the context is destroyed.
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    if (status != CAIRO_STATUS_SUCCESS) return Error{cairo_status_to_string(status)};
    return success();
}

Expected<Data> LargeWidgetFrame::draw() const {
    const Expected<LaidOutSurface> surface = layOut();
    if (!surface) return Error{surface.error().message};
    return m_renderer->renderPNG(renderSurfaceOf(*surface, surface->scale), surface->trees);
}
