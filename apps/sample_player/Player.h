#pragma once

#include "apps/sample_player/PlayerClock.h"
#include "apps/sample_player/Playlist.h"
#include "live_activity/PlaybackActivityAttributes.h"
#include "shared/WidgetCommand.h"
#include "shared/WidgetState.h"

#include <string>

// The sample player's playback: a playlist, a clock for the current episode, and the
// records it shows the widget and the Live Activity.
//
// Changing episode starts the new one from the beginning and keeps playing or
// pausing as before.
class Player {
public:
    struct Options {
        bool dark = false;
        bool playing = true;
        // Where the first episode starts, so the widget has progress to show at once.
        std::int64_t startPositionMs = 0;
    };

    Player(Playlist playlist, Options options, Date now);

    void handle(WidgetCommand command, Date now);
    // Stops playback where it is, as quitting the app does.
    void pause(Date now) { m_clock.pause(now); }

    const Episode& episode() const { return m_playlist.current(); }
    const Playlist& playlist() const { return m_playlist; }
    bool isPlaying(Date now) const { return m_clock.isPlaying(now); }
    std::int64_t positionMs(Date now) const { return m_clock.positionMs(now); }
    bool dark() const { return m_dark; }

    // What the widget shows; the artwork is the shared artwork file.
    WidgetState widgetState(Date now) const;
    PlaybackActivityAttributes attributes() const { return PlaybackActivityAttributes(episode().id); }
    // The activity's state, anchored at now.
    PlaybackActivityAttributes::ContentState contentState(Date now) const;

    // "18:20 / 46:05": the position and the length, hours only where they are needed.
    static std::string timeText(std::int64_t positionMs, std::int64_t durationMs);

private:
    void startEpisode(Date now, bool playing);

    Playlist m_playlist;
    PlayerClock m_clock;
    bool m_dark;
};
