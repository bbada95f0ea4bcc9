#pragma once

#include "live_activity/PlaybackActivityAttributes.h"
#include "platform/foundation/Date.h"
#include "shared/WidgetState.h"

#include <optional>

// When the bridge tells the widget and the Live Activity something new. The widget is
// rewritten on what a user would notice (another track, play or pause, a seek, the
// cover, the texts) and otherwise, while playing, at most once a minute so that its
// time text stays close. The activity counts along by itself, so it is updated only
// when its clock would otherwise go wrong: play or pause, a seek, another rate, length
// or text.
namespace PublishPolicy {

// The widget's time text moves on at most this often while playing.
inline constexpr double clockIntervalSeconds = 60;
// A position this far from where the activity's clock puts it is corrected.
inline constexpr std::int64_t driftToleranceMs = 500;
// After the player starts playing or seeks, its position is read again this often, up
// to this many times, until the activity's clock agrees with it.
inline constexpr double confirmSeconds = 1;
inline constexpr int confirmReads = 3;
// While paused, the position is read (for seeks the player does not announce) this
// long into the pause, then after waits that grow this many times over each read
// (2, 10, 42, 170 s into it), during the first five minutes of the pause only: a seek
// just after pausing shows at once, and a long pause costs a few reads, not one every
// two seconds.
inline constexpr double pausedReadSeconds = 2;
inline constexpr double pausedReadGrowth = 4;
inline constexpr double pausedReadsForSeconds = 300;
// How long after now the next read of a pause this old is due; none past its reads.
std::optional<double> pausedReadDue(double pausedForSeconds);

bool widgetNeedsWrite(const std::optional<WidgetState>& written, Date writtenAt, const WidgetState& next,
                      bool seeked, Date now);

bool activityNeedsUpdate(const std::optional<PlaybackActivityAttributes::ContentState>& sent,
                         const PlaybackActivityAttributes::ContentState& next, bool seeked);

}  // namespace PublishPolicy
