/*
 * Translates between surface kinds and the names people and messages use for them, and sorts the
 * kinds into widget, lock screen and island. The table of short names is the base: it drives both
 * directions of naming and also supplies the list of kinds, so its order is the order callers
 * iterate in. A kind left out of it would be missing from that list and would be named "small".
 */
#include "platform/host/SurfaceName.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<SurfaceKind, std::string_view>, 8> shortNames{{
    {SurfaceKind::systemSmall, "small"},
    {SurfaceKind::systemMedium, "medium"},
    {SurfaceKind::systemLarge, "large"},
    {SurfaceKind::lockScreen, "lockScreen"},
    {SurfaceKind::dynamicIslandExpanded, "expanded"},
    {SurfaceKind::dynamicIslandCompactLeading, "compactLeading"},
    {SurfaceKind::dynamicIslandCompactTrailing, "compactTrailing"},
    {SurfaceKind::dynamicIslandMinimal, "minimal"},
}};

// Extra spellings for reading only; surfaceShortName does not return them. Two of them lead to the
// lock screen.
constexpr std::array<std::pair<std::string_view, SurfaceKind>, 4> commandLineNames{{
    {"lock", SurfaceKind::lockScreen},
    {"compact-leading", SurfaceKind::dynamicIslandCompactLeading},
    {"compact-trailing", SurfaceKind::dynamicIslandCompactTrailing},
    {"lock-screen", SurfaceKind::lockScreen},
}};

}  // namespace

std::string_view surfaceShortName(SurfaceKind kind) {
    for (const auto& [value, name] : shortNames)
        if (value == kind) return name;
    return "small";
}

// Tries the short names, then these spellings, then the full kind names. Matching is exact, so
// "Medium" is not found by either table.
std::optional<SurfaceKind> surfaceNamed(std::string_view name) {
    for (const auto& [value, shortName] : shortNames)
        if (shortName == name) return value;
    for (const auto& [spelling, value] : commandLineNames)
        if (spelling == name) return value;
    return surfaceKindNamed(name);
}

const std::vector<SurfaceKind>& allSurfaceKinds() {
    // Built on first use and kept, so the returned reference stays valid for later callers.
    static const std::vector<SurfaceKind> kinds = [] {
        std::vector<SurfaceKind> result;
        for (const auto& [value, name] : shortNames) result.push_back(value);
        return result;
    }();
    return kinds;
}

bool isWidgetSurface(SurfaceKind kind) {
    return kind == SurfaceKind::systemSmall || kind == SurfaceKind::systemMedium ||
           kind == SurfaceKind::systemLarge;
}

bool isIslandSurface(SurfaceKind kind) {
    return !isWidgetSurface(kind) && kind != SurfaceKind::lockScreen;
}

WidgetFamily widgetFamilyOf(SurfaceKind kind) {
    switch (kind) {
        case SurfaceKind::systemMedium:
            return WidgetFamily::systemMedium;
        case SurfaceKind::systemLarge:
            return WidgetFamily::systemLarge;
        default:
            return WidgetFamily::systemSmall;
    }
}
