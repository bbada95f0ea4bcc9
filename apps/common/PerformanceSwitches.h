#pragma once

// The process-wide settings the programs make for speed or memory, each with an
// environment variable that switches it off when a library update breaks it: set to
// "off" or "0", the program leaves the libraries to their own ways
// (docs/performance-switches.md). Pixels drawn are the same either way.
inline constexpr const char* allocatorSettingsSwitch = "TOVANA_ALLOCATOR_SETTINGS";
inline constexpr const char* sharedFontFilesSwitch = "TOVANA_SHARED_FONT_FILES";
inline constexpr const char* bandWorkersSwitch = "TOVANA_BAND_WORKERS";

// Whether the variable switches its setting off: "off" or "0". Unset, empty or
// anything else leaves it on.
bool switchedOff(const char* variable);
