#pragma once

#include "platform/uikit/Bitmap.h"

#include <cstdint>

// Procedural podcast cover art: a soft diagonal gradient, concentric rings spreading
// from the upper right like ripples of sound, and a row of rounded sound-wave bars.
// The seed picks one of four colour sets (0 teal and green, 1 indigo and violet,
// 2 coral and orange, 3 ocean blue) and shapes the bars; the same seed and size always
// give the same pixels. Non-square sizes lay out on the shorter side.
class ArtworkPainter {
public:
    struct Options {
        int width = 600;
        int height = 600;
        std::uint32_t seed = 0;
        // Film grain from 0 (none) to 1: seeded noise of up to ±24 levels per channel.
        // Smooth art compresses far better than photographs; grain gives test files
        // the size and decoding cost of a photographic cover.
        double grain = 0;
    };

    explicit ArtworkPainter(Options options);

    // One pixel; rows can be painted independently, so a caller may stream them.
    RGBA8 colorAt(int x, int y) const;
    Bitmap paint() const;

private:
    struct RGB {
        double red, green, blue;
    };
    struct Scheme {
        RGB from, to, glow, ink;
    };
    static constexpr int barCount = 17;

    Options m_options;
    Scheme m_scheme;
    double m_unit;  // the shorter side, in pixels
    double m_ringX, m_ringY;
    double m_barHeights[barCount];
};
