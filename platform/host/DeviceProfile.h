#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/ui/Environment.h"
#include "platform/ui/View.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

// Where the system draws an extension's views.
enum class SurfaceKind {
    systemSmall,
    systemMedium,
    systemLarge,
    lockScreen,  // the Live Activity's lock-screen presentation (and banner)
    dynamicIslandExpanded,
    dynamicIslandCompactLeading,
    dynamicIslandCompactTrailing,
    dynamicIslandMinimal,
};

// "systemSmall", "lockScreen", "dynamicIslandMinimal", ...; the names of every surface
// are kept in one table (SurfaceName.h).
std::string_view surfaceKindName(SurfaceKind kind);
std::optional<SurfaceKind> surfaceKindNamed(std::string_view name);

// The surface sizes of one device, in points, from the platform's published tables.
//
// Widgets have fixed sizes. The lock-screen presentation and the expanded island have
// a fixed width and are as high as their content wants within a range; the minimal
// island piece is as wide as its content within a range. Corner radii are those the
// system draws each surface with.
struct DeviceProfile {
    std::string name;  // "393x852@3": the screen in points and the pixels per point
    Size screen;
    double scale = 1;

    Size systemSmall;
    Size systemMedium;
    Size systemLarge;
    double widgetCornerRadius = 22;

    double lockScreenWidth = 0;
    double lockScreenCornerRadius = 24;
    // Both Live Activity presentations that follow their content's height stay within these.
    double presentationMinHeight = 84;
    double presentationMaxHeight = 160;

    // A device without a Dynamic Island shows its activities on the lock screen only.
    bool hasDynamicIsland = false;
    double islandExpandedWidth = 0;
    double islandExpandedCornerRadius = 42;
    // Where the expanded regions sit inside the island's outline: far enough from its
    // rounded corners that nothing is cut (at 12 down, the corner reaches 12.6 in).
    EdgeInsets islandExpandedMargins{12, 18, 12, 18};
    // The clear space the system keeps between the expanded regions: between the
    // leading and trailing regions and the centre, and between the top row and the
    // bottom region. 8 points, the standard spacing between elements, as the platform's
    // own content margins inside the island are.
    double islandExpandedRegionSpacing = 8;
    Size islandCompact;  // each of the leading and the trailing piece
    double islandMinimalMinWidth = 0;
    double islandMinimalMaxWidth = 0;
    double islandMinimalHeight = 0;

    // The default profile: the 393 × 852-point screen at 3×.
    static const DeviceProfile& defaultProfile();
    static std::span<const DeviceProfile> all();
    static const DeviceProfile* named(std::string_view name);

    // A home-screen widget's size; none for a family this device does not offer.
    std::optional<Size> widgetSize(WidgetFamily family) const;
    // Whether the device draws this kind of surface at all.
    bool supports(SurfaceKind kind) const;
    // The outline a surface is drawn in: nothing outside it shows.
    Shape shape(SurfaceKind kind) const;
};
