#pragma once

#include "platform/host/Surface.h"
#include "platform/layout/FixedAdvanceTextMeasurer.h"
#include "platform/layout/Layout.h"
#include "platform/layout/LayoutDump.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

// Helpers for geometry tests: lay a view out with the fixed-advance measurer and
// read the result as an outline, one box a line, indented by depth:
//
//     VStack 0 0 40 32
//       Text 0 0 18 12 "abc"
//       Text 0 20 40 12 "lorem ipsum"
//
// Each line is the box's kind and frame (x, y, width, height, rounded to two decimals),
// then a text's lines, separated by "|". Modifiers that move nothing are left out. A
// whole outline compares in one assertion, and a failure prints the difference.

inline const FixedAdvanceTextMeasurer& testMeasurer() {
    static const FixedAdvanceTextMeasurer measurer;
    return measurer;
}

inline void appendOutline(const nlohmann::json& node, int depth, std::ostringstream& out) {
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << node["kind"].get<std::string>();
    for (const nlohmann::json& length : node["frame"]) out << ' ' << length.dump();
    if (node.contains("lines")) {
        std::string joined;
        for (const nlohmann::json& line : node["lines"])
            joined += (joined.empty() ? "" : "|") + line.get<std::string>();
        out << " \"" << joined << '"';
    }
    if (node.contains("systemName")) out << ' ' << node["systemName"].get<std::string>();
    out << '\n';
    if (node.contains("children"))
        for (const nlohmann::json& child : node["children"]) appendOutline(child, depth + 1, out);
}

inline std::string outline(const nlohmann::json& node) {
    std::ostringstream out;
    appendOutline(node, 0, out);
    return out.str();
}
inline std::string outline(const LayoutTree& tree) {
    return outline(dumpLayoutNode(tree.root));
}

// A view laid out on a surface of the given size, at the given instant.
inline LayoutTree layoutForTest(const View& view, Size surface, Date instant = {},
                                const EnvironmentValues& environment = {}) {
    return layout(view, surface, environment, testMeasurer(), instant);
}

// A view laid out on a surface of the default device profile, by the surface's name
// ("systemMedium", "lockScreen", ...), as the JSON dump of the laid-out surface.
inline nlohmann::json surfaceDump(const View& view, std::string_view surfaceName, Date instant = {}) {
    const std::optional<SurfaceKind> kind = surfaceKindNamed(surfaceName);
    if (!kind) {
        ADD_FAILURE() << "no surface is named " << surfaceName;
        return nullptr;
    }
    const Expected<LaidOutSurface> surface =
        layoutSurface(view, *kind, testMeasurer(), SurfaceLayoutOptions{.instant = instant});
    if (!surface) {
        ADD_FAILURE() << surface.error().message;
        return nullptr;
    }
    return dumpSurface(*surface);
}

// A Dynamic Island presentation ("dynamicIslandExpanded", ...) on the default device
// profile, as the JSON dump of the laid-out surface.
inline nlohmann::json surfaceDump(const DynamicIsland& island, std::string_view surfaceName,
                                  Date instant = {}) {
    const std::optional<SurfaceKind> kind = surfaceKindNamed(surfaceName);
    if (!kind) {
        ADD_FAILURE() << "no surface is named " << surfaceName;
        return nullptr;
    }
    const Expected<LaidOutSurface> surface =
        layoutDynamicIsland(island, *kind, testMeasurer(), SurfaceLayoutOptions{.instant = instant});
    if (!surface) {
        ADD_FAILURE() << surface.error().message;
        return nullptr;
    }
    return dumpSurface(*surface);
}

// The outline of every tree of a laid-out surface, back to front.
inline std::string outline(const LaidOutSurface& surface) {
    std::string result;
    for (const LayoutTree& tree : surface.trees) result += outline(tree);
    return result;
}
