#pragma once

#include "platform/widgetkit/StaticConfiguration.h"
#include "platform/widgetkit/Widget.h"
#include "shared/WidgetShared.h"
#include "widget/TovanaProvider.h"

#include <string_view>

// The home-screen widget for continuing to listen: its kind, provider, view, names
// and sizes. The kind is the widget's identity towards the host and the host app,
// which asks for reloads by it.
struct TovanaWidget : Widget {
    static constexpr std::string_view kind = WidgetShared::widgetKind;

    StaticConfiguration<TovanaProvider> body() const;
};
