#pragma once

#include "platform/ui/View.h"
#include "shared/WidgetCommand.h"
#include "widget/TovanaEntry.h"

#include <string>

// The widget's playback buttons and its progress bar. A button performs its
// control intent instead of opening the widget's deep link.

// The symbol of a command: the play/pause glyph shows what a tap will do.
std::string glyphName(WidgetCommand command, bool playing);

// The label of a row button: the glyph in a frame 14 wider and 10 taller than its size.
View controlGlyph(const TovanaEntry& entry, WidgetCommand command, double glyphSize);

// The previous, play/pause and next buttons, for the caller's horizontal stack.
ViewList controlsRow(const TovanaEntry& entry, double glyphSize);

// The small layout's play/pause label: the glyph on an accent disc of the given diameter.
View circleGlyph(const TovanaEntry& entry, WidgetCommand command, double glyphSize, double discDiameter);

// The small layout's artwork layers, back to front, for a bottom-trailing depth stack:
// the full-width artwork 74 high and, unless the state is empty, the play/pause disc.
ViewList smallArtworkStack(const TovanaEntry& entry);

// The width of the progress fill on a bar of the given width: percent clamped to
// 0...100 (a value that is no number counts as 100), the width times that, over 100.
double progressFillWidth(double barWidth, double percent);

// The content of the progress bar's geometry reader: a track and a fill, both capsules.
View progressBar(const TovanaEntry& entry, const GeometryProxy& geometry);
