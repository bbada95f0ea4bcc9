#pragma once

#include "platform/foundation/Date.h"
#include "platform/ui/View.h"

// How full a progress view is drawn at an instant, from 0 to 1.
//
// A value form shows value / total, clamped to 0...1 (a total of 0 or less, or a
// value that is no number, shows empty). A timer form shows the share of its range
// that the clock has passed, or, counting down, the share still to come; a range that
// is empty or inverted is over, and shows full.
double progressFraction(const ProgressViewElement& progress, Date instant);
