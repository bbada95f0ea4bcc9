/*
 * Translates between surface kinds and their names through one compile-time table. Going from kind
 * to name indexes the table by the enumeration's value, which a static assertion keeps valid;
 * going from name to kind scans the rows. The returned views point at string literals, so they
 * stay valid for the whole run.
 */
#include "platform/host/SurfaceName.h"

#include <array>
#include <cstddef>

namespace {

// Every name of every surface, in one place: the short name the tools, the socket and
// the preview's addresses use, the full kind name, and the other spellings a command
// line takes. Ordered as the enumeration is, home-screen widgets first.
struct SurfaceNames {
    SurfaceKind kind;
    std::string_view shortName;
    std::string_view kindName;
    std::array<std::string_view, 2> aliases;
};

// A new kind needs its row at its enumeration position and a larger array size. A row left out at
// the end would be zero-filled and fail the order check below.
constexpr std::array<SurfaceNames, 8> names{{
    {SurfaceKind::systemSmall, "small", "systemSmall", {}},
    {SurfaceKind::systemMedium, "medium", "systemMedium", {}},
    {SurfaceKind::systemLarge, "large", "systemLarge", {}},
    {SurfaceKind::lockScreen, "lockScreen", "lockScreen", {"lock", "lock-screen"}},
    {SurfaceKind::dynamicIslandExpanded, "expanded", "dynamicIslandExpanded", {}},
    {SurfaceKind::dynamicIslandCompactLeading,
     "compactLeading",
     "dynamicIslandCompactLeading",
     {"compact-leading"}},
    {SurfaceKind::dynamicIslandCompactTrailing,
     "compactTrailing",
     "dynamicIslandCompactTrailing",
     {"compact-trailing"}},
    {SurfaceKind::dynamicIslandMinimal, "minimal", "dynamicIslandMinimal", {}},
}};

constexpr bool inEnumerationOrder() {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (static_cast<std::size_t>(names[i].kind) != i) return false;
    return true;
}
static_assert(inEnumerationOrder(), "the table is looked up by the kind's value");

// A value beyond the table gives null, which the name lookups turn into "unknown".
const SurfaceNames* entryOf(SurfaceKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    return index < names.size() ? &names[index] : nullptr;
}

}  // namespace

std::string_view surfaceShortName(SurfaceKind kind) {
    const SurfaceNames* entry = entryOf(kind);
    return entry ? entry->shortName : "unknown";
}

std::string_view surfaceKindName(SurfaceKind kind) {
    const SurfaceNames* entry = entryOf(kind);
    return entry ? entry->kindName : "unknown";
}

// Takes the full kind name only: "systemSmall" is found, "small" is not.
std::optional<SurfaceKind> surfaceKindNamed(std::string_view name) {
    for (const SurfaceNames& entry : names)
        if (entry.kindName == name) return entry.kind;
    return std::nullopt;
}

Expected<SurfaceKind> surfaceNamed(std::string_view name) {
    for (const SurfaceNames& entry : names) {
        if (entry.shortName == name || entry.kindName == name) return entry.kind;
        // Unfilled alias slots are empty views; without the emptiness check an empty name would
        // match the first row, systemSmall.
        for (std::string_view alias : entry.aliases)
            if (!alias.empty() && alias == name) return entry.kind;
    }
    std::string known;
    for (const SurfaceNames& entry : names)
        known += (known.empty() ? "" : ", ") + std::string(entry.shortName);
    return Error{"no surface named \"" + std::string(name) + "\" (the surfaces are " + known + ")"};
}

const std::vector<SurfaceKind>& allSurfaceKinds() {
    // Built on the first call, which the language makes thread-safe, and never changed, so callers
    // may keep the reference.
    static const std::vector<SurfaceKind> kinds = [] {
        std::vector<SurfaceKind> result;
        for (const SurfaceNames& entry : names) result.push_back(entry.kind);
        return result;
    }();
    return kinds;
}

bool isWidgetSurface(SurfaceKind kind) {
    return kind == SurfaceKind::systemSmall || kind == SurfaceKind::systemMedium ||
           kind == SurfaceKind::systemLarge;
}

// Decided by exclusion: a kind added later counts as an island piece until it is named here or
// among the widgets.
bool isIslandSurface(SurfaceKind kind) {
    return !isWidgetSurface(kind) && kind != SurfaceKind::lockScreen;
}

WidgetFamily widgetFamilyOf(SurfaceKind kind) {
    switch (kind) {
        case SurfaceKind::systemMedium:
            return WidgetFamily::systemMedium;
        case SurfaceKind::systemLarge:
            return WidgetFamily::systemLarge;
        // Lock screen and island kinds also end up here as systemSmall, so ask isWidgetSurface
        // first where the difference matters.
        default:
            return WidgetFamily::systemSmall;
    }
}
