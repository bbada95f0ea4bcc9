#pragma once

#include "live_activity/PlaybackActivityAttributes.h"
#include "platform/foundation/Date.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <string>

// The arithmetic that lets the Live Activity move between updates: a content state
// becomes the date ranges the timer-driven views animate over, the static progress
// used while paused, and the static time texts. Nothing here reads a clock; the
// countdown is given the instant of the render that asks.

using ContentState = PlaybackActivityAttributes::ContentState;

// The rate, floored at 0.5 so that a zero, negative or NaN rate still yields finite ranges.
double effectiveRate(const ContentState& state);
// The wall-clock instant at which position 0 was, or would have been, played.
Date playbackStart(const ContentState& state);
// The wall-clock instant at which the episode ends if nothing changes.
Date playbackEnd(const ContentState& state);

// The lock-screen bar while playing: playbackStart to the later of playbackEnd and anchor + 1 s.
DateInterval barInterval(const ContentState& state);
// The remaining-time text while playing: now to playbackEnd, or, from a second before
// the end on, the last second before it, so that past the end it reads 0:00.
DateInterval countdownInterval(const ContentState& state, Date now);
// The island's ring: playbackStart to the later of playbackEnd and playbackStart + 1 s.
DateInterval ringInterval(const ContentState& state);

// The bar's value while paused, in 0...1; 0 when there is no length.
double progressFraction(const ContentState& state);

// "m:ss" below an hour, "h:mm:ss" from one hour on; negative counts read 0:00.
std::string timeText(std::int64_t ms);
// The position at anchor; it does not move while playing.
std::string elapsedText(const ContentState& state);
// durationMs - positionMs, raised to 0 when negative. A difference beyond the 64-bit
// range saturates instead of wrapping.
std::int64_t remainingMs(const ContentState& state);
// The localizable "-%@" filled with the time text of remainingMs: -12:34.
LocalizedStringKey remainingText(const ContentState& state);
// remainingText as it reads with no translation.
std::string remainingTextVerbatim(const ContentState& state);
