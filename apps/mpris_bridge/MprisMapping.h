#pragma once

#include "apps/mpris_bridge/PlayerSnapshot.h"
#include "live_activity/PlaybackActivityAttributes.h"
#include "platform/foundation/Date.h"
#include "shared/WidgetState.h"

#include <cstdint>
#include <string>

// How a player's MPRIS properties become what the widget and the Live Activity show.
// Pure: every function reads only its arguments, and the instant is one of them.
namespace MprisMapping {

struct Options {
    bool dark = false;
    // The artwork's file name in the container, or empty when this track has none there.
    std::string art;
};

// The episode's identifier: the track id, else the track's address.
std::string episodeId(const PlayerSnapshot& player);
// The title: xesam:title, else the file name of xesam:url.
std::string title(const PlayerSnapshot& player);
// The second line: the album when it is not empty, else the first artist, else the
// player's own name.
std::string podcast(const PlayerSnapshot& player);
// A track without a length (or with length 0) is a live stream.
bool isLive(const PlayerSnapshot& player);
// Where playback is at `now`: the position read, moved on with the rate while playing,
// never below 0 nor past the length.
std::int64_t positionMs(const PlayerSnapshot& player, Date now);

// "18:20 / 46:05"; each side switches to h:mm:ss from an hour on.
std::string timeText(std::int64_t positionMs, std::int64_t durationMs);
// The file name at the end of a URL's path, percent-decoded ("file:///m/a%20b.mp3" is "a b.mp3").
std::string fileName(const std::string& url);

WidgetState widgetState(const PlayerSnapshot& player, const Options& options, Date now);
// Anchored at the instant the position was read, so the lock screen counts on from there.
PlaybackActivityAttributes::ContentState contentState(const PlayerSnapshot& player, bool dark);

}  // namespace MprisMapping
