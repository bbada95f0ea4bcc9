#pragma once

#include "platform/foundation/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What one MPRIS player last told us about itself, as plain values: the bus layer
// reads it from the player's properties (checking every type) and the bridge maps it
// onto the widget and the Live Activity. A property the player did not send, or sent
// with the wrong type, keeps the value here that means "not known".
enum class PlaybackStatus { stopped, paused, playing };

struct TrackMetadata {
    // mpris:trackid; empty when absent or the "no track" path.
    std::string trackId;
    // xesam:url, as the player wrote it.
    std::string url;
    std::string title;
    std::string album;
    std::vector<std::string> artists;
    // mpris:artUrl.
    std::string artUrl;
    // mpris:length in microseconds; none for a live stream or when the player gives none.
    std::optional<std::int64_t> lengthUs;

    bool operator==(const TrackMetadata&) const = default;
};

struct PlayerSnapshot {
    // The well-known name: org.mpris.MediaPlayer2.mpv, org.mpris.MediaPlayer2.vlc.instance42.
    std::string busName;
    // The player's own name for itself (Identity of org.mpris.MediaPlayer2).
    std::string identity;
    PlaybackStatus status = PlaybackStatus::stopped;
    TrackMetadata metadata;
    // Position in microseconds at positionReadAt, the instant it was read.
    std::int64_t positionUs = 0;
    Date positionReadAt;
    double rate = 1.0;
    // What the player says it can do. Until it says otherwise it may try: only a
    // player's own "false" keeps a command from it.
    bool canGoNext = true;
    bool canGoPrevious = true;
    bool canPlay = true;
    bool canPause = true;
    bool canControl = true;
    bool canRaise = true;
    // The bridge saw this player keep its track id while the track visibly changed
    // (another address, title or length): its ids do not name episodes.
    bool trackIdReused = false;

    bool playing() const { return status == PlaybackStatus::playing; }
    // The player names a track by its address or title. A track id alone is no track:
    // idle players keep one ("/noplaylist", the standard's NoTrack path).
    bool hasTrack() const { return !metadata.url.empty() || !metadata.title.empty(); }
};

// What the bus layer tells the bridge, with the player as it now stands.
struct PlayerEvent {
    enum class Kind {
        // A player came onto the bus (or was there when the bridge connected).
        appeared,
        // Some of its properties changed.
        changed,
        // It jumped to another position (the Seeked signal).
        seeked,
        // Its position was read again on the bridge's request.
        refreshed,
        // It left the bus; only busName is set.
        vanished,
        // The session bus went away; every player is gone with it.
        busLost,
    };
    Kind kind;
    PlayerSnapshot player;
};
