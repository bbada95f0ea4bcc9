#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Expected.h"
#include "platform/foundation/Geometry.h"
#include "platform/host/ChangeObservers.h"
#include "platform/host/SurfaceName.h"
#include "platform/host/TapOutcome.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What a face (the preview page, the desktop window, the out folder) is shown: the
// surfaces of one widget host as they stand at an instant, in words and in pixels, and
// where its taps go. The host runs in the face's own process (LocalSurfaces) or in
// another one, reached over its socket (HostLink); a face cannot tell them apart, and
// it never lays out or draws a surface itself: what it shows is what the host drew.

// The device the host draws for.
struct FaceDevice {
    std::string name;
    double scale = 1;
    bool hasDynamicIsland = false;
    double islandCompactHeight = 0;
};

// A drawn button: its box in the surface's points, the intent it holds, its name in
// words, and whether a tap on it can be carried out now.
struct FaceButton {
    Rect frame;
    std::string intentType;
    nlohmann::json parameters = nlohmann::json::object();
    std::string name;
    bool available = false;
};

// One surface at one instant.
struct FaceSurface {
    SurfaceKind kind = SurfaceKind::systemMedium;
    // Changes whenever what the surface shows changes, except by the clock alone.
    std::string revision;
    Size size;
    // Whether it moves with the clock after this instant (a countdown, a progress bar).
    bool timerDriven = false;
    std::vector<FaceButton> buttons;
    // The surface for the page: {"name", "kind", "revision", "shown", "width", "height",
    // "label", "description", "lang", "timerDriven", "hasClock", "link", "buttons",
    // "darkBackground", "timeSpan"}.
    nlohmann::json info;
    // The pixels, as PNG at `scale` pixels per point.
    double scale = 1;
    std::shared_ptr<const Data> png;

    // The same, read back from info (what travels over the socket); fails on anything
    // that is not such a surface.
    static Expected<FaceSurface> fromInfo(const nlohmann::json& info);
};

class SurfaceSource {
public:
    virtual ~SurfaceSource() = default;

    // "attached to the host on …" or "runs its own host on …", for the face's log.
    virtual std::string describe() const = 0;
    virtual FaceDevice device() const = 0;
    virtual std::string widgetKind() const = 0;
    // The surfaces the device has, whether or not they show something now.
    virtual std::vector<SurfaceKind> surfaces() const = 0;
    virtual Date now() const = 0;
    // Whether the host answers now. A face whose host went away says so, and shows
    // its surfaces again once it is back.
    virtual bool hostReachable() const { return true; }
    // The version of what is shown; it moves with each change listeners are told of.
    virtual std::uint64_t version() const = 0;

    // Every surface at an instant, without pixels:
    // {"version", "now", "instant", "device", "widgetKind", "appearance", "dark",
    //  "timeSpan", "surfaces": [FaceSurface::info], "apps"}.
    virtual Expected<nlohmann::json> state(Date instant) = 0;
    // One surface at an instant, with its pixels at a scale (0: the device's); fails
    // when nothing is shown on it.
    virtual Expected<FaceSurface> surface(SurfaceKind kind, Date instant, double scale) = 0;
    // Several surfaces at one instant and scale, in the order asked, each as surface()
    // gives it; a source whose host is elsewhere asks for them all at once.
    virtual std::vector<Expected<FaceSurface>> surfacesAt(const std::vector<SurfaceKind>& kinds, Date instant,
                                                          double scale);
    // The same, told to done once, on some thread of the source's (which done must not
    // hold up), so that the caller waits for nothing.
    using SurfacesDone = std::function<void(std::vector<Expected<FaceSurface>>)>;
    virtual void surfacesAt(const std::vector<SurfaceKind>& kinds, Date instant, double scale,
                            SurfacesDone done);
    // Hit-tests the surface as it is now and carries the tap out; done is called once,
    // on some thread, with what came of it.
    virtual void tap(SurfaceKind kind, Point point, std::function<void(TapOutcome)> done) = 0;

    // Told, with the new version, once per change of what is shown (however many steps
    // the host took to make it), and when the host goes away or comes back
    // (hostReachable() says which). Listeners must return quickly and not ask the source
    // anything on that thread.
    virtual ChangeObservers::Subscription subscribe(ChangeObservers::Observer listener) = 0;
};
