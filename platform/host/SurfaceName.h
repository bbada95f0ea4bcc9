#pragma once

#include "platform/foundation/Expected.h"
#include "platform/host/DeviceProfile.h"

#include <optional>
#include <string_view>
#include <vector>

// The short names the host's tools, its socket messages and the preview's addresses
// use for surfaces: "small", "medium", "large", "lockScreen", "expanded",
// "compactLeading", "compactTrailing", "minimal".
std::string_view surfaceShortName(SurfaceKind kind);

// A surface by its short name, its full kind name ("systemMedium",
// "dynamicIslandMinimal") or the dashed spelling of the command line
// ("compact-leading", "lock"). Any other name is an error that lists the surfaces.
Expected<SurfaceKind> surfaceNamed(std::string_view name);

// Every surface kind, home-screen widgets first, in the order a phone shows them.
const std::vector<SurfaceKind>& allSurfaceKinds();

bool isWidgetSurface(SurfaceKind kind);
bool isIslandSurface(SurfaceKind kind);
// The widget family a home-screen surface draws.
WidgetFamily widgetFamilyOf(SurfaceKind kind);
