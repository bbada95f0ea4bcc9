#pragma once

#include "live_activity/PlaybackLiveActivity.h"
#include "platform/widgetkit/TupleWidget.h"
#include "platform/widgetkit/WidgetBundle.h"
#include "widget/TovanaWidget.h"

// The extension's widgets, in the order the host offers them: the home-screen widget,
// then the Live Activity.
struct TovanaWidgetBundle : WidgetBundle {
    TupleWidget<TovanaWidget, PlaybackLiveActivity> body() const {
        return TupleWidget(TovanaWidget(), PlaybackLiveActivity());
    }
};
