/*
 * Turns a Dynamic Island into one JSON object by running its four builders and dumping the views
 * they return, so a dump costs a full build of each presentation.
 */
#include "platform/widgetkit/DynamicIsland.h"

#include "platform/widgetkit/DynamicIslandDump.h"

namespace {

std::string_view positionName(DynamicIslandExpandedRegionPosition position) {
    switch (position) {
        case DynamicIslandExpandedRegionPosition::leading:
            return "leading";
        case DynamicIslandExpandedRegionPosition::trailing:
            return "trailing";
        case DynamicIslandExpandedRegionPosition::center:
            return "center";
        case DynamicIslandExpandedRegionPosition::bottom:
            return "bottom";
    }
    // Reached only by a value outside the four enumerators, such as one cast from an integer; the
    // switch has no default.
    return "center";
}

}  // namespace

nlohmann::json dumpDynamicIsland(const DynamicIsland& island, const ViewDumpOptions& options) {
    // Starting from an explicit array makes an island without regions dump as [] rather than null.
    nlohmann::json expanded = nlohmann::json::array();
    // Regions keep the builder's order; priority is recorded, not sorted by.
    for (const DynamicIslandExpandedRegion& region : island.expandedRegions()) {
        expanded.push_back({{"position", positionName(region.position)},
                            {"priority", dumpNumber(region.priority)},
                            {"content", dumpView(region.content, options)}});
    }
    return {{"expanded", std::move(expanded)},
            {"compactLeading", dumpView(island.compactLeading(), options)},
            {"compactTrailing", dumpView(island.compactTrailing(), options)},
            {"minimal", dumpView(island.minimal(), options)},
            {"widgetURL",
             island.url() ? nlohmann::json(island.url()->absoluteString()) : nlohmann::json(nullptr)},
            {"keylineTint", dumpOptionalColor(island.keylineTintColor())}};
}
