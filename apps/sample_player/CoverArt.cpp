/*
 * Computes a square cover pixel by pixel from an episode's two colours and encodes it as JPEG.
 * Distances are fractions of the side, so the pattern keeps its proportions at any size.
 */
#include "apps/sample_player/CoverArt.h"

#include "platform/uikit/UIImage.h"

#include <algorithm>
#include <cmath>

namespace CoverArt {

namespace {

std::uint8_t mix(std::uint8_t from, std::uint8_t to, double t) {
    // The clamp keeps the result between the two ends, so the cast cannot overflow.
    return static_cast<std::uint8_t>(std::lround(from + (to - from) * std::clamp(t, 0.0, 1.0)));
}

}  // namespace

Bitmap bitmap(const Episode& episode, int size) {
    const double s = size;
    // The ripples spread from the lower left, where a speaker would sit.
    const double cx = 0.28 * s, cy = 0.72 * s;
    return Bitmap::generated(size, size, [&](int x, int y) {
        const double t = (x + y) / (2.0 * s);
        RGBA8 colour{mix(episode.artFrom.red, episode.artTo.red, t),
                     mix(episode.artFrom.green, episode.artTo.green, t),
                     mix(episode.artFrom.blue, episode.artTo.blue, t), 255};
        const double distance = std::hypot(x - cx, y - cy) / s;
        // A ring every tenth of the side, fading with distance.
        const double ring = 0.5 + 0.5 * std::cos(distance * 2 * M_PI * 10);
        // The sixth power narrows the rings, and light ends at distance 0.6. At 0.1 ring is 1 and
        // light 0.25; at 0.05 both are 0.
        const double light = std::pow(ring, 6) * std::max(0.0, 0.6 - distance) * 0.5;
        colour.red = mix(colour.red, 255, light);
        colour.green = mix(colour.green, 255, light);
        colour.blue = mix(colour.blue, 255, light);
        return colour;
    });
}

Expected<Data> jpeg(const Episode& episode, int size) {
    return UIImage::jpegData(bitmap(episode, size), 0.85);
}

}  // namespace CoverArt
