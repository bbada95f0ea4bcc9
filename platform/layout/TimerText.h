#pragma once

#include "platform/foundation/Date.h"
#include "platform/ui/View.h"

#include <string>

// The text a timer text shows at an instant (at its pause time, when it has one).
//
// Counting down, it shows the time left to the range's end in whole seconds rounded
// up, never below 0:00; counting up, the time since the range's start rounded down,
// never beyond the range. The text reads "m:ss", or "h:mm:ss" once an hour or more is
// shown and showsHours is set: 1130 s reads 18:50, 3723 s reads 1:02:03.
std::string timerText(const TimerTextOptions& options, Date instant);
