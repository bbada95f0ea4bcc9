#include "platform/host/WallClockAlarm.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Beyond every instant a timeline names (the year 2191), and well inside what the
// kernel takes.
constexpr long long farFuture = 7'000'000'000;

}  // namespace

Expected<WallClockAlarm> WallClockAlarm::make() {
    const int fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) return Error{std::string("cannot make a timer: ") + std::strerror(errno)};
    WallClockAlarm alarm(fd);
    alarm.clear();
    return alarm;
}

WallClockAlarm::WallClockAlarm(WallClockAlarm&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

WallClockAlarm& WallClockAlarm::operator=(WallClockAlarm&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

WallClockAlarm::~WallClockAlarm() {
    if (m_fd >= 0) ::close(m_fd);
}

void WallClockAlarm::arm(long long seconds, long nanoseconds) {
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(seconds);
    when.it_value.tv_nsec = nanoseconds;
    // Cancelled on a change of the clock, the descriptor then reads ECANCELED.
    ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr);
}

void WallClockAlarm::set(Date at) {
    const double instant = at.timeIntervalSince1970();
    if (!std::isfinite(instant) || instant >= double(farFuture)) return clear();
    if (instant <= 0) return arm(0, 1);
    // Rounded up, so the alarm never rings before the instant.
    double whole = std::floor(instant);
    long nanoseconds = static_cast<long>(std::ceil((instant - whole) * 1e9));
    if (nanoseconds >= 1'000'000'000) {
        whole += 1;
        nanoseconds -= 1'000'000'000;
    }
    arm(static_cast<long long>(whole), nanoseconds);
}

void WallClockAlarm::clear() {
    // An instant that never comes still carries the request to hear of clock changes.
    arm(farFuture, 0);
}

bool WallClockAlarm::take() {
    std::uint64_t expirations = 0;
    const ssize_t got = ::read(m_fd, &expirations, sizeof expirations);
    return got == static_cast<ssize_t>(sizeof expirations);
}
