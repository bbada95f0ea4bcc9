#pragma once

#include "platform/foundation/Expected.h"

#include <optional>
#include <string>

// Where a window stood: the top-left corner of its frame on the screen, in the
// screen's pixels.
struct WindowPlacement {
    std::optional<int> x, y;
};

// What the desktop window remembers between runs: the widget family shown, the device
// whose surfaces are drawn, whether it is a widget on the desktop, and where it was
// left. Kept as a small JSON file (in the user's config folder); a file that is missing
// or unreadable gives the defaults, and a value of the wrong type or out of range is
// left out.
struct DesktopSettings {
    std::string family;  // "small", "medium", "large" or "all"; empty: not chosen yet
    std::string device;  // a device profile's name; empty: not chosen yet
    bool widget = false;
    WindowPlacement placement;

    static DesktopSettings load(const std::string& path);
    Status save(const std::string& path) const;
};
