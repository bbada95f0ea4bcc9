/*
 * Joins a playlist and a clock into one playback and turns them into the records shown outside the
 * app. Commands either toggle the clock or move the playlist and then replace the clock, so the
 * clock always belongs to the current episode. The record builders change nothing and read the
 * position at the instant passed in.
 */
#include "apps/sample_player/Player.h"

#include "platform/foundation/FormatString.h"
#include "shared/WidgetShared.h"

namespace {

// Drops part seconds and shows negative times as zero: 2765000 ms gives "46:05", 4350000 ms gives
// "1:12:30".
std::string clockText(std::int64_t ms) {
    const std::int64_t seconds = std::max<std::int64_t>(ms, 0) / 1000;
    if (seconds >= 3600)
        return formatString("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                            static_cast<long long>(seconds % 3600 / 60),
                            static_cast<long long>(seconds % 60));
    return formatString("%lld:%02lld", static_cast<long long>(seconds / 60),
                        static_cast<long long>(seconds % 60));
}

}  // namespace

// The clock is built from m_playlist, not from the moved-from parameter, so m_playlist must stay
// declared before m_clock.
Player::Player(Playlist playlist, Options options, Date now)
    : m_playlist(std::move(playlist)),
      m_clock(options.startPositionMs, m_playlist.current().durationMs, m_playlist.current().rate,
              options.playing, now),
      m_dark(options.dark) {}

// Call this after the playlist has moved, since the length and rate come from the then current
// episode.
void Player::startEpisode(Date now, bool playing) {
    m_clock = PlayerClock(0, episode().durationMs, episode().rate, playing, now);
}

void Player::handle(WidgetCommand command, Date now) {
    switch (command) {
        case WidgetCommand::toggle:
            m_clock.toggle(now);
            return;
        case WidgetCommand::previous: {
            // Read before startEpisode() replaces the clock. An episode that has run to its end
            // counts as not playing, so the one after it starts paused.
            const bool playing = isPlaying(now);
            m_playlist.previous();
            return startEpisode(now, playing);
        }
        case WidgetCommand::next: {
            const bool playing = isPlaying(now);
            m_playlist.next();
            return startEpisode(now, playing);
        }
    }
}

std::string Player::timeText(std::int64_t positionMs, std::int64_t durationMs) {
    return clockText(positionMs) + " / " + clockText(durationMs);
}

WidgetState Player::widgetState(Date now) const {
    const Episode& current = episode();
    const std::int64_t position = positionMs(now);
    WidgetState state;
    state.id = current.id;
    state.title = current.title;
    state.podcast = current.podcast;
    state.live = current.live;
    state.hasProgress = !current.live && current.durationMs > 0;
    state.time = current.live ? std::string("正在直播") : timeText(position, current.durationMs);
    // hasProgress rules out a zero length here, and the clock holds the position within the
    // length, so this stays within 0 to 100.
    state.percent = state.hasProgress ? 100.0 * double(position) / double(current.durationMs) : 0;
    state.playing = isPlaying(now);
    state.empty = false;
    state.dark = m_dark;
    state.art = std::string(WidgetShared::artFile);
    return state;
}

PlaybackActivityAttributes::ContentState Player::contentState(Date now) const {
    const Episode& current = episode();
    return PlaybackActivityAttributes::ContentState(
        current.title, current.podcast, isPlaying(now), current.live, positionMs(now),
        current.live ? 0 : current.durationMs, m_clock.rate(), m_dark, now);
}
