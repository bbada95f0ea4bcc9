/*
 * Presents an in-process widget host as a surface source: it lays surfaces out through the host,
 * describes them as JSON and hands back PNG pixels. Both state and surface build their
 * descriptions in surfaceInfo, so the list of surfaces and a single picture report the same
 * fields. Host changes arrive in hostChanged, which compares a signature of what is shown with the
 * last one and moves the version and tells listeners only when it differs. One mutex guards the
 * signature, the version and the pixels kept for other scales; it is not held during layout,
 * drawing or notifying.
 */
#include "platform/host/LocalSurfaces.h"

#include "platform/host/SurfaceContents.h"

#include <algorithm>
#include <cmath>

namespace {

// Relative luminance of an sRGB colour, enough to tell a dark background from a light one.
double luminance(const Color& color) {
    // Undoes the sRGB transfer curve, since the weights below hold for linear light only. A grey
    // of 0.5 comes out near 0.21, which surfaceInfo counts as dark (under 0.3), while 0.6 comes
    // out near 0.32 and does not.
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.red()) + 0.7152 * linear(color.green()) + 0.0722 * linear(color.blue());
}

// The scheme of what is shown: the widget state's dark flag, else the running activity's.
bool shownDark(const nlohmann::json& status) {
    // The first family whose entry holds a boolean decides, even when it is false; the activities
    // are then not looked at.
    for (const nlohmann::json& widget : status.value("widgets", nlohmann::json::array()))
        for (const nlohmann::json& family : widget.value("families", nlohmann::json::array()))
            if (family.contains("entry") && family["entry"].is_object() && family["entry"].contains("dark") &&
                family["entry"]["dark"].is_boolean())
                return family["entry"]["dark"].get<bool>();
    // Among activities a single true is enough, and one that says false does not stop the search.
    for (const nlohmann::json& activity : status.value("activities", nlohmann::json::array()))
        if (activity.contains("contentState") && activity["contentState"].is_object() &&
            activity["contentState"].value("dark", false))
            return true;
    return false;
}

// Whether pixels drawn for one instant still show the surface at another, the revision
// being the same (as the host's own kept pictures are judged).
bool stillShows(bool keptMoves, Date keptInstant, bool moves, Date instant) {
    // A moving picture is good for its own instant only, and a surface that has started or stopped
    // moving never matches.
    if (keptMoves || moves) return keptMoves && moves && keptInstant == instant;
    // A still picture serves its own instant and later ones: kept at 100 it answers 160, but 40 is
    // drawn anew.
    return instant >= keptInstant;
}

}  // namespace

LocalSurfaces::LocalSurfaces(WidgetHost& host, AccessibilityVocabulary vocabulary)
    : m_host(host), m_vocabulary(std::move(vocabulary)) {
    // The baseline must be in place before subscribing, because hostChanged compares against it
    // from its first call.
    m_signature = shownSignature();
    m_hostChanges = m_host.subscribe([this](std::uint64_t) { hostChanged(); });
}

LocalSurfaces::~LocalSurfaces() {
    m_hostChanges.reset();
}

std::string LocalSurfaces::describe() const {
    return "runs its own widget host on " + m_host.socketPath();
}

FaceDevice LocalSurfaces::device() const {
    const DeviceProfile& profile = m_host.profile();
    return {.name = profile.name,
            .scale = profile.scale,
            .hasDynamicIsland = profile.hasDynamicIsland,
            .islandCompactHeight = profile.islandCompact.height};
}

std::uint64_t LocalSurfaces::version() const {
    std::lock_guard lock(m_mutex);
    return m_version;
}

std::string LocalSurfaces::shownSignature() const {
    std::string signature;
    // Revisions come first in the host's order, each closed by a semicolon, then one part per app.
    // Two surfaces at r1 and r2 with app A, instance 7, give "r1;r2;|A/7". A change that touches
    // neither revisions nor apps leaves the text equal and so goes unannounced.
    for (SurfaceKind kind : m_host.surfaces()) signature += m_host.revision(kind) + ";";
    const nlohmann::json status = m_host.status();
    for (const nlohmann::json& app : status.value("apps", nlohmann::json::array()))
        signature += "|" + app.value("name", std::string()) + "/" + app.value("instance", std::string());
    return signature;
}

void LocalSurfaces::hostChanged() {
    // On the thread that made the change; the listeners only pass the word on.
    const std::string signature = shownSignature();
    std::uint64_t version = 0;
    {
        std::lock_guard lock(m_mutex);
        if (signature == m_signature) return;
        m_signature = signature;
        // The new number is copied out under the lock, so listeners get the version that belongs
        // to this change. Counting starts at 1, so the first change is announced as 2.
        version = ++m_version;
    }
    // Called after the lock is released: a listener may call version(), which takes the same
    // non-recursive mutex.
    m_listeners.notify(version);
}

ChangeObservers::Subscription LocalSurfaces::subscribe(ChangeObservers::Observer listener) {
    return m_listeners.subscribe(std::move(listener));
}

nlohmann::json LocalSurfaces::surfaceInfo(SurfaceKind kind, const LaidOutSurface& surface, Date instant,
                                          Date now) {
    const SurfaceAccessibility words = describeSurface(surface, m_vocabulary);
    nlohmann::json entry{{"name", surfaceShortName(kind)},
                         {"kind", surfaceKindName(kind)},
                         {"revision", m_host.revision(kind)},
                         {"shown", true},
                         {"width", surface.size.width},
                         {"height", surface.size.height},
                         {"label", surfaceLabel(surface)},
                         {"description", words.description},
                         {"lang", words.language},
                         {"timerDriven", isTimerDriven(surface)},
                         {"darkBackground", surface.background && luminance(*surface.background) < 0.3}};
    if (surface.deepLink) entry["link"] = surface.deepLink->absoluteString();
    nlohmann::json buttons = nlohmann::json::array();
    for (const AccessibleButton& button : words.buttons)
        buttons.push_back({{"x", button.frame.origin.x},
                           {"y", button.frame.origin.y},
                           {"width", button.frame.size.width},
                           {"height", button.frame.size.height},
                           {"intentType", button.intent->intentTypeName()},
                           {"parameters", button.intent->parameterValues()},
                           {"name", button.name},
                           {"available", m_host.canPerform(*button.intent)}});
    entry["buttons"] = std::move(buttons);
    // The page's time control runs over what the surface's clocks cover as they stand
    // now: a countdown's range starts at the instant it is drawn for, so the span is not
    // taken at the instant asked.
    std::optional<DateInterval> covered;
    // When the instant asked is the present one, the layout at hand already has the right clocks
    // and a second layout is saved. If that second layout fails, the surface is reported as having
    // no clock and gets no timeSpan.
    if (instant == now) {
        covered = timerSpan(surface);
    } else if (Expected<LaidOutSurface> current = m_host.layoutSurface(kind, now)) {
        covered = timerSpan(*current);
    }
    entry["hasClock"] = covered.has_value();
    if (covered)
        entry["timeSpan"] = {{"start", covered->lowerBound.timeIntervalSince1970()},
                             {"end", covered->upperBound.timeIntervalSince1970()}};
    return entry;
}

Expected<nlohmann::json> LocalSurfaces::state(Date instant) {
    // Read once, so every surface in this answer is measured against the same present.
    const Date now = m_host.now();
    nlohmann::json surfaces = nlohmann::json::array();
    std::string appearance = "light";
    std::optional<DateInterval> span;
    for (SurfaceKind kind : m_host.surfaces()) {
        Expected<LaidOutSurface> surface = m_host.layoutSurface(kind, instant);
        // A surface that cannot be laid out stays in the list marked as not shown, and does not
        // fail the whole answer.
        if (!surface) {
            surfaces.push_back({{"name", surfaceShortName(kind)},
                                {"kind", surfaceKindName(kind)},
                                {"revision", m_host.revision(kind)},
                                {"shown", false}});
            continue;
        }
        nlohmann::json entry = surfaceInfo(kind, *surface, instant, now);
        // The lock screen alone decides the appearance; without one, or with no dark background on
        // it, the answer stays light.
        if (kind == SurfaceKind::lockScreen && entry.value("darkBackground", false)) appearance = "dark";
        if (entry.contains("timeSpan")) {
            const Date start = Date::fromTimeIntervalSince1970(entry["timeSpan"]["start"].get<double>());
            const Date end = Date::fromTimeIntervalSince1970(entry["timeSpan"]["end"].get<double>());
            // The first span seeds the total, and later ones only widen it: 100 to 200 and 150 to
            // 400 give 100 to 400. With no clocks at all it stays empty and is sent as null.
            if (!span) span = DateInterval{start, end};
            span->lowerBound = std::min(span->lowerBound, start);
            span->upperBound = std::max(span->upperBound, end);
        }
        surfaces.push_back(std::move(entry));
    }
    const nlohmann::json status = m_host.status();
    const FaceDevice device = this->device();
    return nlohmann::json{
        {"version", version()},
        {"now", now.timeIntervalSince1970()},
        {"instant", instant.timeIntervalSince1970()},
        {"timeSpan", span ? nlohmann::json{{"start", span->lowerBound.timeIntervalSince1970()},
                                           {"end", span->upperBound.timeIntervalSince1970()}}
                          : nlohmann::json()},
        {"device",
         {{"name", device.name},
          {"scale", device.scale},
          {"hasDynamicIsland", device.hasDynamicIsland},
          {"islandCompactHeight", device.islandCompactHeight}}},
        {"widgetKind", m_host.widgetKind()},
        {"appearance", appearance},
        {"dark", shownDark(status)},
        {"surfaces", std::move(surfaces)},
        {"apps", status.value("apps", nlohmann::json::array())}};
}

Expected<FaceSurface> LocalSurfaces::surface(SurfaceKind kind, Date instant, double scale) {
    const double deviceScale = m_host.profile().scale;
    // Zero or a negative scale asks for the device's own, and so takes the host's kept picture
    // below.
    if (scale <= 0) scale = deviceScale;
    std::shared_ptr<const Data> png;
    // A placeholder only; both branches replace it before it is read.
    Expected<LaidOutSurface> laidOut = Error{""};
    std::string revision;
    if (scale == deviceScale) {
        // The host's kept picture: every face asking for the same one costs one encode.
        Expected<WidgetHost::SurfaceImage> image = m_host.surfaceImage(kind, instant);
        if (!image) return image.error();
        png = image->png;
        revision = image->revision;
        laidOut = std::move(image->surface);
    } else {
        // Read before the layout on purpose of order: if the host changes in between, newer pixels
        // are filed under the older revision, and the next request sees a mismatch and draws
        // again. The other way round, old pixels could be kept under the new revision.
        revision = m_host.revision(kind);
        laidOut = m_host.layoutSurface(kind, instant);
        if (!laidOut) return laidOut.error();
        const bool moves = isTimerDriven(*laidOut);
        {
            // Held for the lookup only, so a slow drawing does not block version() or hostChanged.
            // Two callers may therefore draw the same picture at once; the one that stores last is
            // kept.
            std::lock_guard lock(m_mutex);
            const auto kept = m_pixels.find({kind, scale});
            if (kept != m_pixels.end() && kept->second.revision == revision &&
                stillShows(kept->second.timerDriven, kept->second.instant, moves, instant))
                png = kept->second.png;
        }
        if (!png) {
            Expected<Data> drawn =
                m_host.renderer().renderPNG(renderSurfaceOf(*laidOut, scale), laidOut->trees);
            if (!drawn) return drawn.error();
            png = std::make_shared<const Data>(std::move(drawn).value());
            std::lock_guard lock(m_mutex);
            // Replaces the earlier picture for this kind and scale. Faces still holding the old
            // one keep it alive through their shared pointer.
            m_pixels[{kind, scale}] = KeptPixels{revision, moves, instant, png};
        }
    }
    Expected<FaceSurface> face = FaceSurface::fromInfo(surfaceInfo(kind, *laidOut, instant, m_host.now()));
    if (!face) return face.error();
    // surfaceInfo asks the host for the revision again, and it may have moved since the pixels
    // were made. Both copies are set to the revision taken with the picture, so the face and its
    // info agree.
    face->revision = revision;
    face->info["revision"] = revision;
    face->scale = scale;
    face->png = std::move(png);
    return face;
}

void LocalSurfaces::tap(SurfaceKind kind, Point point, std::function<void(TapOutcome)> done) {
    m_host.tap(kind, point, true, std::move(done));
}
