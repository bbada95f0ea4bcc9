#pragma once

#include "platform/widgetkit/ExtensionPoint.h"
#include "platform/widgetkit/TupleWidget.h"
#include "platform/widgetkit/Widget.h"
#include "platform/widgetkit/WidgetConfiguration.h"

#include <vector>

// A bundle: the extension's widgets, as the body of one value. The body is either a
// TupleWidget of several widgets or a single widget.
//
//     struct TovanaWidgetBundle : WidgetBundle {
//         auto body() const { return TupleWidget(TovanaWidget(), PlaybackLiveActivity()); }
//     };
//
//     int extensionMain() {
//         WidgetBundle::main<TovanaWidgetBundle>();
//         return 0;
//     }
//
// The host starts the extension by calling its entry function through startExtension
// (ExtensionPoint.h); WidgetBundle::main hands the bundle's widgets to that host.
struct WidgetBundle {
    template <class Bundle>
    static void main();
};

// The configurations of a bundle's body, in order.
template <class... Widgets>
std::vector<WidgetConfiguration> bundleConfigurations(const TupleWidget<Widgets...>& body) {
    return body.configurations();
}
template <WidgetType W>
std::vector<WidgetConfiguration> bundleConfigurations(const W& body) {
    return {WidgetConfiguration(body.body())};
}

template <class Bundle>
void WidgetBundle::main() {
    handOverWidgets(bundleConfigurations(Bundle().body()));
}
