/*
 * Reduces either form of progress to one quotient, turning away unusable divisors before dividing
 * and clamping afterwards.
 */
#include "platform/layout/ProgressFraction.h"

#include <algorithm>

namespace {

// NaN fails both comparisons and counts as empty.
double clampedFraction(double fraction) {
    return fraction > 0 ? std::min(fraction, 1.0) : 0.0;
}

}  // namespace

double progressFraction(const ProgressViewElement& progress, Date instant) {
    if (progress.kind == ProgressViewElement::Kind::value) {
        const ProgressValue& value = progress.value;
        // Negated so that a NaN total returns here too.
        if (!(value.total > 0)) return 0;
        return clampedFraction(value.value / value.total);
    }
    const DateInterval& range = progress.timer.timerInterval;
    const double duration = range.duration();
    if (!(duration > 0)) return 1;
    const double elapsed = clampedFraction(instant.timeIntervalSince(range.lowerBound) / duration);
    // At 30 s into a 120 s range, elapsed is 0.25 and a countdown gives 0.75.
    return progress.timer.countsDown ? 1 - elapsed : elapsed;
}
