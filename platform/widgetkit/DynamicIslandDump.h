#pragma once

#include "platform/ui/ViewDump.h"
#include "platform/widgetkit/DynamicIsland.h"

#include <nlohmann/json.hpp>

// The canonical JSON form of a Dynamic Island, its presentations dumped as views:
// {"expanded": [{"position": "leading", "priority": 0, "content": {...}}, ...],
//  "compactLeading": {...}, "compactTrailing": {...}, "minimal": {...},
//  "widgetURL": "tovana://player?id=e1", "keylineTint": {"red": 63, ...}}.
nlohmann::json dumpDynamicIsland(const DynamicIsland& island, const ViewDumpOptions& options = {});
