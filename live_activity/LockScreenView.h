#pragma once

#include "live_activity/Palette.h"
#include "live_activity/PlaybackActivityAttributes.h"
#include "platform/ui/View.h"

// The Live Activity on the lock screen and as a banner: icon tile, titles and three
// playback buttons, and under them the live row or the progress row. The activity
// configuration adds the background tint, the system action colour and the deep link.
struct LockScreenView {
    PlaybackActivityAttributes::ContentState state;

    View body() const;
};

// The 44 × 44 symbol tile: a faint accent square with the live or waveform symbol.
// The Dynamic Island's expanded leading region shows the same tile.
View iconTile(const PlaybackActivityAttributes::ContentState& state, const Palette& palette);

// The live badge in place of progress: a live stream has no timeline.
View liveRow(const Palette& palette);

// The symbol that stands for the item: live stream or episode.
const char* itemSymbolName(bool live);
