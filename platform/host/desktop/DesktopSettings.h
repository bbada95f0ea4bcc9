#pragma once

#include "platform/foundation/Expected.h"

#include <string>

// What the desktop window remembers between runs: the widget family shown and the
// device whose surfaces are drawn. Kept as a small JSON file (in the user's config
// folder); a file that is missing or unreadable gives the defaults.
struct DesktopSettings {
    std::string family;  // "small", "medium", "large" or "all"; empty: not chosen yet
    std::string device;  // a device profile's name; empty: not chosen yet

    static DesktopSettings load(const std::string& path);
    Status save(const std::string& path) const;
};
