#include "live_activity/PlaybackClock.h"

#include "platform/foundation/FormatString.h"

#include <algorithm>
#include <limits>

double effectiveRate(const ContentState& state) {
    return state.rate > 0.5 ? state.rate : 0.5;
}

Date playbackStart(const ContentState& state) {
    // Divide by -1000 first and by the rate second, the order the ranges are defined in.
    return state.anchor.addingTimeInterval(static_cast<double>(state.positionMs) / -1000.0 /
                                           effectiveRate(state));
}

Date playbackEnd(const ContentState& state) {
    return playbackStart(state).addingTimeInterval(static_cast<double>(state.durationMs) / 1000.0 /
                                                   effectiveRate(state));
}

DateInterval barInterval(const ContentState& state) {
    return {playbackStart(state), std::max(playbackEnd(state), state.anchor.addingTimeInterval(1))};
}

DateInterval countdownInterval(const ContentState& state, Date now) {
    // The range ends at the episode's end, so a render after it reads 0:00 and not a
    // second that never runs out; it starts now, or a second before the end when that
    // is earlier, so it always lasts at least a second.
    const Date end = playbackEnd(state);
    return {std::min(now, end.addingTimeInterval(-1)), end};
}

DateInterval ringInterval(const ContentState& state) {
    const Date start = playbackStart(state);
    return {start, std::max(playbackEnd(state), start.addingTimeInterval(1))};
}

double progressFraction(const ContentState& state) {
    if (state.durationMs < 1) return 0;
    const double fraction = static_cast<double>(state.positionMs) / static_cast<double>(state.durationMs);
    if (fraction <= 0) return 0;
    if (fraction > 1) return 1;
    return fraction;
}

std::string timeText(std::int64_t ms) {
    const long long m = ms < 0 ? 0 : ms;
    const long long s = m / 1000;
    if (ms < 3'600'000) return formatString("%d:%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
    // Hours are printed as a 64-bit value: a plain int would overflow for the largest counts.
    return formatString("%lld:%02d:%02d", m / 3'600'000, static_cast<int>(s % 3600 / 60),
                        static_cast<int>(s % 60));
}

std::string elapsedText(const ContentState& state) {
    return timeText(state.positionMs);
}

std::int64_t remainingMs(const ContentState& state) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(state.durationMs, state.positionMs, &difference)) {
        // Only a negative position can push the difference past the top, and only a
        // negative length past the bottom, which reads as nothing left anyway.
        return state.positionMs < 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    }
    return std::max<std::int64_t>(difference, 0);
}

LocalizedStringKey remainingText(const ContentState& state) {
    return LocalizedStringKey{"-%@", {timeText(remainingMs(state))}};
}

std::string remainingTextVerbatim(const ContentState& state) {
    return "-" + timeText(remainingMs(state));
}
