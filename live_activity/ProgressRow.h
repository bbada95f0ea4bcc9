#pragma once

#include "live_activity/Palette.h"
#include "live_activity/PlaybackActivityAttributes.h"
#include "platform/foundation/Date.h"
#include "platform/ui/View.h"

// The episode's progress on the Live Activity: a thin bar over the elapsed time on
// the left and the remaining time on the right. While playing, the bar and the
// remaining time are timer-driven and move by themselves; while paused, both are
// static. Callers show the row only for a state that has a length and is not live.
struct ProgressRow {
    PlaybackActivityAttributes::ContentState state;
    Palette palette;
    bool compact = false;  // the Dynamic Island's smaller time texts

    // The row as drawn: it reads the instant the frame is drawn for from the
    // environment, because the countdown starts at that instant.
    View body() const;
    // The row for a frame drawn at `now`.
    View body(Date now) const;
};
