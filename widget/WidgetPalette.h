#pragma once

#include "platform/ui/Color.h"

// The home-screen widget's six colours. The state's `dark` flag alone picks the set;
// the system's own appearance never does, so the widget looks the same on every
// device for the same state.
struct WidgetPalette {
    Color bg;        // the container background
    Color text;      // titles and the glyphs of the button row
    Color sub;       // the podcast line and the time text
    Color accent;    // waveform glyph, progress fill, the small layout's disc
    Color surface;   // artwork placeholder and progress track
    Color onAccent;  // a glyph drawn on an accent fill

    explicit WidgetPalette(bool dark);

    bool operator==(const WidgetPalette&) const = default;
};
