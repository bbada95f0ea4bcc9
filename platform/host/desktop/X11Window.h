#pragma once

#include <gdk/gdk.h>

#include <optional>

// The X window behind a GDK surface, for tools that aim at the window (xdotool, a
// screenshot); none on Wayland. Kept apart: X11's headers define names (Font, Window)
// that clash with the view layer's.
std::optional<unsigned long> x11WindowOf(GdkSurface* surface);
