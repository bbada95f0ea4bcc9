#pragma once

#include "platform/foundation/Expected.h"
#include "platform/foundation/Geometry.h"
#include "platform/host/DeviceProfile.h"

#include <string_view>

// A tap as the preview's page sends it: {"surface": "medium", "x": 150, "y": 3}, the
// point in the surface's own points. The body comes from an HTTP client, so it is read
// as untrusted text and refused with a message for anything but that shape.
struct TapRequest {
    SurfaceKind surface;
    Point point;

    // A tap needs a surface name and two finite numbers; other members are ignored.
    static Expected<TapRequest> parse(std::string_view body);
};
