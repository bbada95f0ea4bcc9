#pragma once

#include "platform/foundation/Date.h"

#include <cstdint>

// Where playback is: a position taken at an instant, moving with the rate while
// playing. It stops at the end of an episode; a live stream has no end.
//
// The clock never reads the time itself: every question comes with the instant it is
// asked for, so tests pass fixed instants.
class PlayerClock {
public:
    // A durationMs of 0 or less means no end (a live stream).
    PlayerClock(std::int64_t positionMs, std::int64_t durationMs, double rate, bool playing, Date now);

    std::int64_t positionMs(Date now) const;
    // Playing, and not yet at the end.
    bool isPlaying(Date now) const;
    std::int64_t durationMs() const { return m_durationMs; }
    double rate() const { return m_rate; }

    void play(Date now);
    void pause(Date now);
    // Pauses a playing clock; plays a paused one, from the start when it is at the end.
    void toggle(Date now);
    void seek(std::int64_t positionMs, Date now);

private:
    bool atEnd(Date now) const;

    std::int64_t m_positionMs;
    std::int64_t m_durationMs;
    double m_rate;
    bool m_playing;
    Date m_anchor;
};
