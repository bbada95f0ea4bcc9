#pragma once

#include "platform/ui/View.h"
#include "widget/TovanaEntry.h"

// The three widget layouts. Each is a leading-aligned column with no spacing, so the
// gaps between its rows are exactly the rows' top paddings, padded on every edge by
// the family's outer padding.

// Small: full-width artwork with the play/pause disc, title, podcast, bar and time.
View smallLayout(const TovanaEntry& entry);
// Medium: artwork beside the titles, the button row from the leading edge, bar and time.
View mediumLayout(const TovanaEntry& entry);
// Large: artwork taking all free height, titles, centred buttons, bar and time.
View largeLayout(const TovanaEntry& entry);

inline constexpr double smallOuterPadding = 12;
inline constexpr double mediumOuterPadding = 13;
inline constexpr double largeOuterPadding = 14;
