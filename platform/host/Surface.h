#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Expected.h"
#include "platform/foundation/URL.h"
#include "platform/host/DeviceProfile.h"
#include "platform/layout/LayoutTree.h"
#include "platform/layout/TextMeasurer.h"
#include "platform/ui/ButtonIntent.h"
#include "platform/ui/Color.h"
#include "platform/ui/Environment.h"
#include "platform/ui/View.h"
#include "platform/widgetkit/DynamicIsland.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

// One surface as the system draws it: its size and outline, the laid-out trees to
// draw on it back to front, and what the views asked of the host (the deep link a tap
// outside any button opens, the tints).
//
// The host adds no content margins of its own: the views' padding is the inset.
struct LaidOutSurface {
    SurfaceKind kind = SurfaceKind::systemSmall;
    Size size;
    double scale = 1;  // pixels per point on the device
    Shape shape = Rectangle();
    std::optional<Color> background;  // painted inside the shape before the trees
    std::vector<LayoutTree> trees;
    std::optional<URL> deepLink;
    std::optional<Color> systemActionForegroundColor;  // the lock screen's own controls
    std::optional<Color> keylineTint;                  // the island's outline
};

struct RenderSurface;
// What the renderer needs of a laid-out surface to paint it at `scale` pixels per point
// (its own scale, or another such as a window's).
RenderSurface renderSurfaceOf(const LaidOutSurface& surface, double scale);

struct SurfaceLayoutOptions {
    const DeviceProfile* profile = nullptr;  // none: the default profile
    Date instant{};
    EnvironmentValues environment{};
};

// A home-screen widget's view at its family's size, with the widget family in its
// environment and its container background laid out behind it over the whole surface.
// Fails for a family the device does not offer.
Expected<LaidOutSurface> layoutWidget(const View& view, WidgetFamily family, const TextMeasurer& measurer,
                                      const SurfaceLayoutOptions& options = {});

class Renderer;
// layoutWidget of the view `makeView` makes, with every image decoded at the size the
// renderer draws it (the image keeps the decode for every later frame). When an image
// gives no pixels after all because its file changed since the entry was made (a host
// app wrote it in place), the view is made and laid out again: views draw a lost image
// (UIImage::isLost) as no image, so the surface shows the picture the entry was made
// with or none, never a tile left unpainted.
Expected<LaidOutSurface> layoutWidgetDecoded(const std::function<View()>& makeView, WidgetFamily family,
                                             const Renderer& renderer,
                                             const SurfaceLayoutOptions& options = {});

// The Live Activity's lock-screen presentation: as wide as the device's presentation,
// as high as the view wants within the presentation's height range. Its background is
// the activity's background tint.
Expected<LaidOutSurface> layoutLockScreen(const View& view, const TextMeasurer& measurer,
                                          const SurfaceLayoutOptions& options = {});

// One presentation of a Dynamic Island, on a black capsule-like surface:
// - expanded: leading, center and trailing regions side by side on top (leading and
//   trailing at their ideal widths, center taking the rest), bottom across the full
//   width below them, each kept the profile's region spacing clear of its neighbours,
//   the whole as high as it wants within the presentation's range;
// - compact leading and trailing: the piece's content centred in its box;
// - minimal: as wide as the content wants within the piece's range.
// Fails on a device without a Dynamic Island, or for a kind that is no island piece.
Expected<LaidOutSurface> layoutDynamicIsland(const DynamicIsland& island, SurfaceKind kind,
                                             const TextMeasurer& measurer,
                                             const SurfaceLayoutOptions& options = {});

// One view on a surface named by its kind: widgets, the lock screen and the compact
// and minimal island pieces. The expanded island is made of regions; lay it out from
// its DynamicIsland.
Expected<LaidOutSurface> layoutSurface(const View& view, SurfaceKind kind, const TextMeasurer& measurer,
                                       const SurfaceLayoutOptions& options = {});

// What a tap at a point of the surface does: the intent of the button under it, else
// the surface's deep link; neither outside the surface or where nothing is set. Button
// frames are taken as drawn, on the pixel grid of the surface's scale.
struct SurfaceHit {
    std::shared_ptr<const ButtonIntent> intent;
    std::optional<URL> deepLink;
};
SurfaceHit hitTest(const LaidOutSurface& surface, Point point);

// The surface's kind, size and deep link with the dump of each tree (LayoutDump.h).
nlohmann::json dumpSurface(const LaidOutSurface& surface);
