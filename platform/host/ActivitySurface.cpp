/*
 * Passes one presentation of a Live Activity to the layout of its surface, after turning away the
 * widget surfaces.
 */
#include "platform/host/ActivitySurface.h"

#include "platform/host/SurfaceName.h"

#include <string>

Expected<LaidOutSurface> layoutActivitySurface(const ActivityPresentation& presentation, SurfaceKind kind,
                                               const TextMeasurer& measurer,
                                               const SurfaceLayoutOptions& options) {
    if (isWidgetSurface(kind))
        return Error{std::string(surfaceShortName(kind)) +
                     " is a home-screen surface, not a Live Activity's"};
    if (kind == SurfaceKind::lockScreen) return layoutLockScreen(presentation.lockScreen, measurer, options);
    // Kinds not handled above end up here, including one added later without a branch of its own.
    return layoutDynamicIsland(presentation.dynamicIsland, kind, measurer, options);
}
