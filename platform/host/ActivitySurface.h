#pragma once

#include "platform/foundation/Expected.h"
#include "platform/host/Surface.h"
#include "platform/widgetkit/WidgetConfiguration.h"

// One presentation of a Live Activity on its surface: the lock screen from the
// presentation's lock-screen view, the island's pieces from its Dynamic Island. Fails
// for a home-screen surface and for island pieces on a device without an island.
Expected<LaidOutSurface> layoutActivitySurface(const ActivityPresentation& presentation, SurfaceKind kind,
                                               const TextMeasurer& measurer,
                                               const SurfaceLayoutOptions& options);
