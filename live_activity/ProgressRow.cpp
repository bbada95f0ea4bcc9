/*
 * Draws the row in two steps: body() wraps a copy of the row in an environment reader, which
 * passes the frame's date to body(Date), where the playing flag chooses between timer ranges and
 * static values.
 */
#include "live_activity/ProgressRow.h"

#include "live_activity/PlaybackClock.h"

namespace {

View timeText(View text, const ProgressRow& row) {
    return text.font(Font::system(row.compact ? 10 : 11).monospacedDigit()).foregroundStyle(row.palette.sub);
}

}  // namespace

View ProgressRow::body() const {
    // The closure needs its own copy, since the row may be a temporary that is gone when the
    // reader runs it.
    const ProgressRow row = *this;
    return EnvironmentReader(
        [row](const EnvironmentValues& environment) { return row.body(environment.date); });
}

View ProgressRow::body(Date now) const {
    const View bar =
        state.playing ? ProgressView(ProgressTimer{.timerInterval = barInterval(state), .countsDown = false})
                      : ProgressView(ProgressValue{.value = progressFraction(state), .total = 1});
    // The two forms differ when the rate is not 1: with 20 minutes of audio left at rate 2, the
    // timer counts down 10 minutes from the anchor, while the paused text reads -20:00.
    const View remaining = state.playing
                               ? Text(TimerTextOptions{.timerInterval = countdownInterval(state, now),
                                                       .pauseTime = std::nullopt,
                                                       .countsDown = true,
                                                       .showsHours = true})
                               : Text(remainingText(state));
    return VStack({.alignment = HorizontalAlignment::center, .spacing = 3},
                  {
                      bar.progressViewStyle(ProgressViewStyle::linear).tint(palette.accent),
                      HStack({.alignment = VerticalAlignment::center},
                             {
                                 timeText(Text(elapsedText(state)), *this),
                                 Spacer(),
                                 timeText(remaining, *this),
                             }),
                  });
}
