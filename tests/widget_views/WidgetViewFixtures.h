#pragma once

#include "platform/uikit/UIImage.h"
#include "tests/support/ViewQuery.h"
#include "widget/TovanaEntry.h"
#include "widget/TovanaWidgetView.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

// A state the host app would write while an episode plays, with every row shown.
inline WidgetState playingState() {
    WidgetState state;
    state.id = "ep42";
    state.title = "第 12 期：夜航船上的灯";
    state.podcast = "慢车电台";
    state.time = "18:20 / 46:05";
    state.percent = 40;
    state.hasProgress = true;
    state.playing = true;
    state.empty = false;
    return state;
}

inline TovanaEntry entryOf(WidgetState state, std::shared_ptr<const UIImage> art = nullptr) {
    TovanaEntry entry;
    entry.date = Date::fromTimeIntervalSinceReferenceDate(0);
    entry.state = std::move(state);
    entry.art = std::move(art);
    return entry;
}

// The widget as the host draws it for one family: the root view with the family in
// its environment, geometry readers evaluated at `size`.
inline NodeQuery drawnWidget(const TovanaEntry& entry, WidgetFamily family, Size size = {170, 170}) {
    ViewDumpOptions options;
    options.environment.widgetFamily = family;
    options.size = size;
    return query(TovanaWidgetView{entry}.body(), options);
}

// The outer column of the layout drawn for a family.
inline NodeQuery layoutColumn(const TovanaEntry& entry, WidgetFamily family, Size size = {170, 170}) {
    return drawnWidget(entry, family, size).child(0).child(0);
}

inline void PrintTo(const Size& size, std::ostream* os) {
    *os << size.width << " × " << size.height;
}

inline nlohmann::json rgb(int red, int green, int blue, double opacity = 1) {
    return {{"red", red}, {"green", green}, {"blue", blue}, {"opacity", opacity}};
}

inline std::vector<std::string> buttonCommands(const NodeQuery& tree) {
    std::vector<std::string> commands;
    for (const NodeQuery& button : tree.allNodes(hasKind("Button")))
        commands.push_back(button["intent"]["parameters"]["command"].get<std::string>());
    return commands;
}

inline const std::vector<WidgetFamily> offeredFamilies = {
    WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge};
