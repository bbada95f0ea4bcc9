#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <utility>

// The window's dealings with an X11 window manager, through its standard hints. Kept
// apart: X11's headers define names (Font, Window) that clash with the view layer's.
// On any other display each of these does nothing.

// The X window behind a GDK surface, for tools that aim at the window (xdotool, a
// screenshot); none on Wayland.
std::optional<unsigned long> x11WindowOf(GdkSurface* surface);

// Asks the window manager to keep the window below the others, on every workspace and
// out of the task bar and the pager (on), or to treat it as an ordinary window again.
// The window must be mapped; asking again changes nothing.
void askForDesktopWidget(GdkSurface* surface, bool on);

// Where the top-left corner of the window's frame (its decorations, when it has them)
// is on the screen, in the screen's pixels.
std::optional<std::pair<int, int>> x11FramePosition(GdkSurface* surface);

// Asks for the window's frame to stand with its top-left corner there.
void moveX11Window(GdkSurface* surface, int x, int y);

// Whether the default display is an X11 one, whose window manager the window can ask.
bool isX11Display();
