/*
 * Stores a position with the instant it was valid and works out later positions from the time
 * elapsed since. Play and pause first fold that elapsed time into the stored position, then move
 * the anchor. Reaching the end is worked out on demand and leaves m_playing set.
 */
#include "apps/sample_player/PlayerClock.h"

#include <algorithm>
#include <cmath>
#include <limits>

PlayerClock::PlayerClock(std::int64_t positionMs, std::int64_t durationMs, double rate, bool playing,
                         Date now)
    : m_positionMs(std::max<std::int64_t>(positionMs, 0)),
      m_durationMs(durationMs),
      m_rate(rate > 0 ? rate : 1.0),
      m_playing(playing),
      m_anchor(now) {
    if (m_durationMs > 0) m_positionMs = std::min(m_positionMs, m_durationMs);
}

std::int64_t PlayerClock::positionMs(Date now) const {
    if (!m_playing) return m_positionMs;
    // A wall clock that stepped back does not rewind playback.
    const double elapsed = std::max(0.0, now.timeIntervalSince(m_anchor));
    // Counted in doubles and brought back to 64 bits only in range: a clock far in the
    // future saturates instead of overflowing.
    const double moved = elapsed * m_rate * 1000.0;
    // From 10000 ms at rate 1.5, 4 s later gives 16000 ms.
    const double reached = static_cast<double>(m_positionMs) + std::round(moved);
    constexpr double top = 9.2e18;  // just inside 2^63
    const std::int64_t position =
        reached < top ? static_cast<std::int64_t>(reached) : std::numeric_limits<std::int64_t>::max();
    return m_durationMs > 0 ? std::min(position, m_durationMs) : position;
}

bool PlayerClock::atEnd(Date now) const {
    return m_durationMs > 0 && positionMs(now) >= m_durationMs;
}

bool PlayerClock::isPlaying(Date now) const {
    return m_playing && !atEnd(now);
}

void PlayerClock::play(Date now) {
    // Must come before the anchor and the flag change, because positionMs() depends on both.
    m_positionMs = positionMs(now);
    m_anchor = now;
    m_playing = true;
}

void PlayerClock::pause(Date now) {
    m_positionMs = positionMs(now);
    m_anchor = now;
    m_playing = false;
}

void PlayerClock::toggle(Date now) {
    if (isPlaying(now)) return pause(now);
    // A clock that ran out gets here too, as isPlaying() is false at the end; without the rewind,
    // play() would stay there.
    if (atEnd(now)) seek(0, now);
    play(now);
}

// Leaves m_playing alone, so a playing clock runs on from the new position.
void PlayerClock::seek(std::int64_t positionMs, Date now) {
    m_positionMs = std::max<std::int64_t>(positionMs, 0);
    if (m_durationMs > 0) m_positionMs = std::min(m_positionMs, m_durationMs);
    m_anchor = now;
}
