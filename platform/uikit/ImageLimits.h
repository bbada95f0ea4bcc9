#pragma once

#include <cstdint>

// The largest images the decoders accept. Headers are checked against these before any
// pixel buffer is made, so a small file that claims 60000 × 60000 pixels (a
// decompression bomb) is refused instead of asking for gigabytes.
struct ImageLimits {
    // 64 megapixels holds an 8192 × 8192 square, twice the side of the largest cover art
    // in common use, and bounds a full decode at 256 MB.
    static constexpr std::int64_t maxPixelCount = std::int64_t{8192} * 8192;
    // A side cap keeps very long strips out too; 16384 × 4096 is still allowed.
    static constexpr int maxSide = 16384;

    static constexpr bool allows(std::int64_t width, std::int64_t height) {
        return width > 0 && height > 0 && width <= maxSide && height <= maxSide &&
               width * height <= maxPixelCount;
    }
};
