#pragma once

#include <cstdint>

// A size in whole pixels.
struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;

    std::int64_t area() const { return std::int64_t{width} * height; }
};

// The smallest size with the full size's aspect ratio that covers the target on both
// sides, and never more than the full size. Targets under one pixel count as one.
inline PixelSize scaledToCover(PixelSize full, PixelSize target) {
    const std::int64_t targetWidth = target.width < 1 ? 1 : target.width;
    const std::int64_t targetHeight = target.height < 1 ? 1 : target.height;
    if (targetWidth >= full.width || targetHeight >= full.height) return full;
    // The side whose ratio to the target is smaller decides the scale; the other side
    // is rounded up so that it still covers its target.
    if (targetWidth * full.height >= targetHeight * full.width) {
        return {int(targetWidth),
                int((std::int64_t{full.height} * targetWidth + full.width - 1) / full.width)};
    }
    return {int((std::int64_t{full.width} * targetHeight + full.height - 1) / full.height),
            int(targetHeight)};
}
