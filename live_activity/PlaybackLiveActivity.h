#pragma once

#include "live_activity/PlaybackActivityAttributes.h"
#include "platform/widgetkit/ActivityConfiguration.h"
#include "platform/widgetkit/Widget.h"

// The Live Activity of the current playback, as the bundle's second widget: its
// lock-screen presentation and its Dynamic Island. The host app starts, updates and
// ends the activity; the extension only draws it.
struct PlaybackLiveActivity : Widget {
    ActivityConfiguration<PlaybackActivityAttributes> body() const;
};
