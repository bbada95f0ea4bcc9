#include "apps/mpris_bridge/PublishPolicy.h"

#include <cmath>

namespace PublishPolicy {

bool widgetNeedsWrite(const std::optional<WidgetState>& written, Date writtenAt, const WidgetState& next,
                      bool seeked, Date now) {
    if (!written) return true;
    // Taking over the two clock fields leaves a difference only if something else changed.
    WidgetState clockOnly = *written;
    clockOnly.time = next.time;
    clockOnly.percent = next.percent;
    if (!(clockOnly == next)) return true;
    if (written->time == next.time && written->percent == next.percent) return false;
    // Paused, the position moves only when someone moves it.
    if (seeked || !next.playing) return true;
    return now.timeIntervalSince(writtenAt) >= clockIntervalSeconds;
}

bool activityNeedsUpdate(const std::optional<PlaybackActivityAttributes::ContentState>& sent,
                         const PlaybackActivityAttributes::ContentState& next, bool seeked) {
    if (!sent) return true;
    if (sent->title != next.title || sent->podcast != next.podcast || sent->playing != next.playing ||
        sent->live != next.live || sent->durationMs != next.durationMs || sent->rate != next.rate ||
        sent->dark != next.dark)
        return true;
    if (seeked) return true;
    // Paused, the position moves only when someone moves it.
    if (!next.playing) return sent->positionMs != next.positionMs;
    // Where the state already sent puts playback at the new anchor.
    const double expected =
        double(sent->positionMs) + next.anchor.timeIntervalSince(sent->anchor) * 1000.0 * sent->rate;
    // Sent at 10000 ms with rate 1.5 and anchored 20 s earlier, 40000 ms is expected: 41500 passes
    // as drift, 43000 needs an update.
    return std::abs(expected - double(next.positionMs)) > double(driftToleranceMs);
}

std::optional<double> pausedReadDue(double pausedForSeconds) {
    // A read that comes a little early counts as the read it was for.
    constexpr double early = 0.25;
    double step = pausedReadSeconds;
    double at = pausedReadSeconds;
    while (at <= pausedForSeconds + early) {
        step *= pausedReadGrowth;
        at += step;
    }
    if (at >= pausedReadsForSeconds) return std::nullopt;
    return at - pausedForSeconds;
}

}  // namespace PublishPolicy
