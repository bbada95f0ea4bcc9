/*
 * Rebuilds a surface from the JSON a host sends, and gives sources that draw one surface at a time
 * the default ways to draw several. Both list forms come down to surface(): the one with a
 * callback calls the one that returns a list, which asks for each kind in turn.
 */
#include "platform/host/SurfaceSource.h"

namespace {

// A missing member and one of another type both give nullopt, so callers need a single test.
std::optional<double> numberIn(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

}  // namespace

Expected<FaceSurface> FaceSurface::fromInfo(const nlohmann::json& info) {
    const Error notOne{"the host sent a surface that is not one"};
    if (!info.is_object() || !info.value("shown", false)) return notOne;
    const Expected<SurfaceKind> kind = surfaceNamed(info.value("name", std::string()));
    const std::optional<double> width = numberIn(info, "width");
    const std::optional<double> height = numberIn(info, "height");
    // Written as !(> 0) so that a NaN is refused along with zero and negative sizes.
    if (!kind || !width || !height || !(*width > 0) || !(*height > 0)) return notOne;
    FaceSurface surface;
    surface.kind = *kind;
    surface.revision = info.value("revision", std::string());
    surface.size = {*width, *height};
    surface.timerDriven = info.value("timerDriven", false);
    // Without a buttons array the surface has none, but one malformed button refuses the whole
    // surface.
    if (const auto buttons = info.find("buttons"); buttons != info.end() && buttons->is_array())
        for (const nlohmann::json& button : *buttons) {
            if (!button.is_object()) return notOne;
            const std::optional<double> x = numberIn(button, "x"), y = numberIn(button, "y");
            const std::optional<double> w = numberIn(button, "width"), h = numberIn(button, "height");
            if (!x || !y || !w || !h) return notOne;
            FaceButton face;
            face.frame = {{*x, *y}, {*w, *h}};
            face.intentType = button.value("intentType", std::string());
            face.parameters = button.value("parameters", nlohmann::json::object());
            face.name = button.value("name", std::string());
            face.available = button.value("available", false);
            surface.buttons.push_back(std::move(face));
        }
    // scale and png keep their defaults, 1 and null: nothing here reads them from info.
    surface.info = info;
    return surface;
}

std::vector<Expected<FaceSurface>> SurfaceSource::surfacesAt(const std::vector<SurfaceKind>& kinds,
                                                             Date instant, double scale) {
    std::vector<Expected<FaceSurface>> drawn;
    drawn.reserve(kinds.size());
    // A failure takes its kind's place in the list, so result i answers kinds[i].
    for (SurfaceKind kind : kinds) drawn.push_back(surface(kind, instant, scale));
    return drawn;
}

void SurfaceSource::surfacesAt(const std::vector<SurfaceKind>& kinds, Date instant, double scale,
                               SurfacesDone done) {
    // done runs on the calling thread, before this returns.
    done(surfacesAt(kinds, instant, scale));
}
