#pragma once

#include "platform/ui/View.h"
#include "widget/TovanaEntry.h"

// The two blocks every widget layout is built from.

// The episode artwork, or a placeholder tile when the entry has none. The tile has
// no size of its own: each layout frames it. With artwork, the image fills the frame
// it is given, keeps its aspect ratio and is clipped at that frame's rounded corners.
View artworkTile(const TovanaEntry& entry, double cornerRadius);

// The episode title, verbatim and bold, starting at the leading edge of the full width.
View titleBlock(const TovanaEntry& entry, int lineLimit, double fontSize);
