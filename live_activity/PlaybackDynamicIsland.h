#pragma once

#include "live_activity/PlaybackActivityAttributes.h"
#include "platform/widgetkit/ActivityViewContext.h"
#include "platform/widgetkit/DynamicIsland.h"

// The playback activity in the Dynamic Island: the expanded presentation repeats the
// lock screen's essentials, the compact one shows a symbol beside a ring or a glyph,
// and the minimal one a single symbol. The only button is the expanded play/pause.
DynamicIsland playbackDynamicIsland(const ActivityViewContext<PlaybackActivityAttributes>& context);
