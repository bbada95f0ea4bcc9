#pragma once

#include "platform/ui/Color.h"

// The Live Activity's five colours, chosen by the content state's dark flag alone:
// the system's own appearance never decides them.
struct Palette {
    Color bg;        // the lock-screen presentation's background
    Color text;      // titles, the previous and next glyphs, the system's action controls
    Color sub;       // the podcast line and the time texts
    Color accent;    // icon tile, live row, progress tint, play/pause disc, island keyline
    Color onAccent;  // a glyph drawn on an accent fill

    explicit Palette(bool dark);

    bool operator==(const Palette&) const = default;
};
