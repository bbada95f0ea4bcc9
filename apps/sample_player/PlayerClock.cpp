#include "apps/sample_player/PlayerClock.h"

#include <algorithm>
#include <cmath>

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
    const auto moved = static_cast<std::int64_t>(std::llround(elapsed * m_rate * 1000.0));
    const std::int64_t position = m_positionMs + moved;
    return m_durationMs > 0 ? std::min(position, m_durationMs) : position;
}

bool PlayerClock::atEnd(Date now) const {
    return m_durationMs > 0 && positionMs(now) >= m_durationMs;
}

bool PlayerClock::isPlaying(Date now) const {
    return m_playing && !atEnd(now);
}

void PlayerClock::play(Date now) {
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
    if (atEnd(now)) seek(0, now);
    play(now);
}

void PlayerClock::seek(std::int64_t positionMs, Date now) {
    m_positionMs = std::max<std::int64_t>(positionMs, 0);
    if (m_durationMs > 0) m_positionMs = std::min(m_positionMs, m_durationMs);
    m_anchor = now;
}
