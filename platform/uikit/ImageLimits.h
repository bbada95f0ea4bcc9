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

    // Most images decode a few rows at a time, whatever their size. A few layouts cannot:
    // a progressive (or any multi-scan) JPEG, whose decoder keeps every DCT coefficient
    // (2 bytes per sample of each component) until its last scan; a lossless WebP, whose
    // decoder holds the whole image (4 bytes a pixel) and every byte of the file; and
    // the alpha of a lossy WebP (about 2 bytes a pixel at full size). Those are refused
    // when what they hold would pass this budget, and show no image. 6 MiB keeps such a
    // decode within about 6 MB of what any streamed cover costs (a frame of the large
    // widget peaks at about 27 MB with one), and still takes a progressive 4:2:0 JPEG of
    // 1400 × 1400, the smallest cover podcast directories accept: 4:2:0 up to 2
    // megapixels (1440 × 1440), 4:4:4 up to 1 megapixel (1024 × 1024), gray up to 3.1;
    // lossless WebP up to 1.5 megapixels less a pixel for every 4 bytes of its file; a
    // lossy WebP with alpha up to 3.1 megapixels.
    static constexpr std::int64_t wholeImageBudget = std::int64_t{6} * 1024 * 1024;
};
