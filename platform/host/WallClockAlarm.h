#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Expected.h"

// A descriptor that becomes readable once the wall clock reaches a given instant, or
// when the clock is set (by hand, by time synchronisation, or on resuming from sleep),
// so that a loop can wait for a date with nothing polled: it sleeps until either comes
// and then looks at the clock again.
class WallClockAlarm {
public:
    static Expected<WallClockAlarm> make();
    WallClockAlarm(WallClockAlarm&& other) noexcept;
    WallClockAlarm& operator=(WallClockAlarm&& other) noexcept;
    WallClockAlarm(const WallClockAlarm&) = delete;
    WallClockAlarm& operator=(const WallClockAlarm&) = delete;
    ~WallClockAlarm();

    int fd() const { return m_fd; }
    // Rings at the instant (at once if it has passed), replacing what was set before.
    void set(Date at);
    // Rings for nothing but a change of the clock.
    void clear();
    // After the descriptor became readable: takes the ring, so it waits again. True when
    // the instant came, false when the clock was set (the instant must be set again).
    bool take();

private:
    explicit WallClockAlarm(int fd) : m_fd(fd) {}
    void arm(long long seconds, long nanoseconds);
    int m_fd = -1;
};
