#pragma once

#include "apps/mpris_bridge/PlayerSnapshot.h"
#include "live_activity/PlaybackActivityAttributes.h"
#include "platform/foundation/Date.h"
#include "shared/WidgetState.h"

#include <cstdint>
#include <string>
#include <string_view>

// How a player's MPRIS properties become what the widget and the Live Activity show.
// Pure: every function reads only its arguments, and the instant is one of them.
namespace MprisMapping {

struct Options {
    bool dark = false;
    // The artwork's file name in the container, or empty when this track has none there.
    std::string art;
};

// The longest episode id kept as it is; a longer one is replaced by its digest, so the
// activity's attributes and the deep link stay small.
inline constexpr std::size_t episodeIdBytes = 512;
// What the title and the podcast name may take of the activity's 4 KiB content-state
// record, counted as JSON-escaped bytes, "…" included. The other fields need under 200.
inline constexpr std::size_t titleBytes = 2400;
inline constexpr std::size_t podcastBytes = 1200;
// A track shorter than this has no progress to show.
inline constexpr std::int64_t shortestLengthUs = 1'000'000;

// A track id that names the player's current-track slot rather than a track.
bool isConstantTrackId(std::string_view trackId);
// Whether the player kept its track id from `before` to `after` although the track
// visibly changed: another address; or, where either side has none, another title or
// length, each known on both sides.
bool reusesTrackId(const TrackMetadata& before, const TrackMetadata& after);
// The episode's identifier: the track id while it names tracks; else the track's
// address; else its title and length.
std::string episodeId(const PlayerSnapshot& player);
// The text cut at a grapheme boundary so that its JSON-escaped form, "…" included, takes
// at most maxBytes; text that fits is returned as it is.
std::string clipped(std::string_view text, std::size_t maxBytes);
// The title: xesam:title, else the file name of xesam:url.
std::string title(const PlayerSnapshot& player);
// The second line: the album when it is not empty, else the first artist, else the
// player's own name.
std::string podcast(const PlayerSnapshot& player);
// A track without a length (or with length 0) is a live stream.
bool isLive(const PlayerSnapshot& player);
// The length in milliseconds when it is one progress can be shown against (at least a
// second), else 0.
std::int64_t lengthMs(const PlayerSnapshot& player);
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
