#pragma once

#include "platform/foundation/StopSignal.h"
#include "platform/host/SurfaceSource.h"
#include "platform/host/desktop/DesktopSettings.h"

#include <functional>
#include <string>
#include <vector>

// The host's surfaces in a window of their own (GTK 4): the chosen home-screen widget
// families and, while an activity runs, its lock-screen presentation and, on a device
// with a Dynamic Island, the expanded island as a pill above them.
//
// Each surface is drawn by the host (in this process or another) for the instant it is
// shown, at the window's scale factor, and painted as the host drew it. It is asked
// for again when the host reports a change of what it shows (a reload, an activity's
// start, update or end), and once a second while something on it moves with the
// clock; at no other time. While the host is away the window keeps its place, size and
// last pictures, dimmed, says so, and shows the surfaces again once the host is back.
//
// A click does what a tap does on the phone: a button's intent is performed in its
// app, a click elsewhere opens the surface's deep link there. The pointer turns into a
// hand over buttons; Tab and Shift+Tab move between the buttons, Space or Enter press
// the one in focus. The family is switched from the window's menu.
//
// For assistive technologies (over AT-SPI) each surface is an image described in words,
// as the preview page describes it, and each drawn button is a button of its own named in
// words ("Next episode"), in the window's focus chain: an invisible widget placed over
// the drawing at the button's frame, so that what is drawn stays what the renderer draws.
//
// Taller than the screen, the window scrolls, and keeps the button in focus in view.
//
// As a widget on the desktop (on X11) the window has no decorations, stays below other
// windows, shows on every workspace and not in the task bar, and is moved by dragging
// it; where the display composites, the desktop shows around the surfaces.
//
// The window's colours follow the widget state's dark flag, never the desktop's theme.
struct DesktopOptions {
    std::string applicationId = "org.example.Widgets";
    std::string title = "Widgets";
    // "small", "medium", "large" or "all".
    std::string family = "medium";
    // Told the new choice whenever the user switches the family from the menu.
    std::function<void(const std::string& family)> familyChosen;
    // The window's icon, by its name in the icon theme, and a folder of icons (the layout
    // of share/icons) looked in before the theme's own.
    std::string iconName;
    std::string iconFolder;
    // A widget on the desktop from the start; told the new choice when the menu switches it.
    bool widgetMode = false;
    std::function<void(bool widget)> widgetModeChosen;
    // Where the window stood, and told where it stands as it closes.
    WindowPlacement placement;
    std::function<void(const WindowPlacement&)> placementChanged;
    std::function<void(const std::string&)> log;
    std::function<void(const std::string&)> debugLog;
};

// Whether a display can be reached at all (DISPLAY or WAYLAND_DISPLAY), so that a
// caller can say so before anything else starts.
bool canOpenDesktopWindow();

// Runs the window on the calling thread until it is closed or a stop is requested;
// returns the exit status. GTK must be able to reach a display.
int runDesktopWindow(SurfaceSource& source, const DesktopOptions& options, StopSignal& stop);

// The families a menu choice shows: "all" is every family, in the order small, medium, large.
std::vector<SurfaceKind> widgetSurfacesFor(const std::string& family);
