#pragma once

#include "platform/uikit/Bitmap.h"

#include <cstdint>
#include <string>

// One item of the sample player's playlist.
struct Episode {
    std::string id;
    std::string title;
    std::string podcast;
    // Zero for a live stream, which has no length.
    std::int64_t durationMs = 0;
    bool live = false;
    double rate = 1.0;
    // The two ends of the cover's gradient.
    RGBA8 artFrom;
    RGBA8 artTo;
};
