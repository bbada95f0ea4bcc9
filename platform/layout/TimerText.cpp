#include "platform/layout/TimerText.h"

#include "platform/foundation/FormatString.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Dates are seconds in doubles, so the difference of two of them can miss a whole
// second by a rounding error; a millisecond is far below what a timer shows.
constexpr double tolerance = 1e-3;

// About 31 700 years: enough for any range, and small enough to convert safely.
constexpr double longestShown = 1e12;

std::int64_t wholeSeconds(double seconds, bool roundUp) {
    if (!std::isfinite(seconds)) return seconds > 0 ? static_cast<std::int64_t>(longestShown) : 0;
    const double whole = roundUp ? std::ceil(seconds - tolerance) : std::floor(seconds + tolerance);
    return static_cast<std::int64_t>(std::clamp(whole, 0.0, longestShown));
}

}  // namespace

std::string timerText(const TimerTextOptions& options, Date instant) {
    const Date at = options.pauseTime.value_or(instant);
    const DateInterval& range = options.timerInterval;
    std::int64_t seconds = 0;
    if (options.countsDown) {
        seconds = wholeSeconds(range.upperBound.timeIntervalSince(at), true);
    } else {
        const double elapsed = std::min(at.timeIntervalSince(range.lowerBound), range.duration());
        seconds = wholeSeconds(elapsed, false);
    }
    const auto hours = seconds / 3600;
    const auto minutes = seconds / 60 % 60;
    const auto secs = seconds % 60;
    if (options.showsHours && hours > 0)
        return formatString("%lld:%02lld:%02lld", static_cast<long long>(hours),
                            static_cast<long long>(minutes), static_cast<long long>(secs));
    return formatString("%lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(secs));
}
