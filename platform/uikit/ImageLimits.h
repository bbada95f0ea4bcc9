#pragma once

#include <cstdint>

// The largest images the decoders accept. Headers are checked against these before any
// pixel buffer is made, so a small file that claims 60000 × 60000 pixels (a
// decompression bomb) is refused instead of asking for gigabytes.
struct ImageLimits {
    // 25 megapixels holds a 5000 × 5000 square, well past the 3000 × 3000 that podcast
    // directories ask of cover art, and bounds a full decode at 100 MB. The check of an
    // image decodes every pixel once (a 260 KB PNG of zeros can claim tens of
    // megapixels), so the area is also what the cheapest file can make a reload cost:
    // at most about 0.8 s of CPU, once per version of the file.
    static constexpr std::int64_t maxPixelCount = std::int64_t{5000} * 5000;
    // A side cap keeps very long strips out too; 16384 × 1525 is still allowed.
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
