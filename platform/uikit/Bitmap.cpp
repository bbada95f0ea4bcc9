/*
 * Converts colours between straight components and premultiplied 32-bit words, and fills or reads
 * bitmaps made of those words. Writes premultiply and then store, and reads load and then undo it.
 * Both directions round, so a faint colour does not always come back exactly.
 */
#include "platform/uikit/Bitmap.h"

#include <cstring>

std::uint32_t premultipliedARGB(RGBA8 color) {
    // (c * a + 127) / 255 rounds to the nearest value, as cairo's own premultiplication does.
    const auto scale = [&](std::uint8_t c) { return std::uint32_t((c * color.alpha + 127) / 255); };
    // Half-transparent 200 is stored as (200 * 128 + 127) / 255 = 100.
    return std::uint32_t{color.alpha} << 24 | scale(color.red) << 16 | scale(color.green) << 8 |
           scale(color.blue);
}

RGBA8 unpremultiplied(std::uint32_t argb) {
    const std::uint32_t alpha = argb >> 24;
    if (alpha == 0) return {0, 0, 0, 0};
    const auto undo = [&](std::uint32_t c) {
        // Adding alpha / 2 rounds to nearest: 100 at alpha 128 gives 25564 / 128 = 199, not the
        // 200 it may have started as.
        const std::uint32_t straight = (c * 255 + alpha / 2) / alpha;
        // A word whose colour exceeds its alpha would pass 255 and wrap when narrowed, so it is
        // capped.
        return std::uint8_t(straight > 255 ? 255 : straight);
    };
    return {undo(argb >> 16 & 0xFF), undo(argb >> 8 & 0xFF), undo(argb & 0xFF), std::uint8_t(alpha)};
}

std::uint32_t loadPixelWord(const std::uint8_t* at) {
    std::uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

void storePixelWord(std::uint8_t* at, std::uint32_t argb) {
    std::memcpy(at, &argb, sizeof argb);
}

Bitmap Bitmap::blank(int width, int height) {
    // An empty size gives a 0 × 0 bitmap, on which the loops in generated() never run.
    if (width <= 0 || height <= 0) return {};
    Bitmap bitmap{width, height, width * 4, {}};
    bitmap.pixels.assign(std::size_t(bitmap.stride) * std::size_t(height), 0);
    return bitmap;
}

Bitmap Bitmap::generated(int width, int height, const std::function<RGBA8(int x, int y)>& colorAt) {
    Bitmap bitmap = blank(width, height);
    for (int y = 0; y < bitmap.height; ++y) {
        std::uint8_t* row = bitmap.rowBytes(y);
        for (int x = 0; x < bitmap.width; ++x) storePixelWord(row + x * 4, premultipliedARGB(colorAt(x, y)));
    }
    return bitmap;
}

void Bitmap::setPixel(int x, int y, RGBA8 color) {
    storePixelWord(rowBytes(y) + x * 4, premultipliedARGB(color));
}

std::uint32_t Bitmap::argbAt(int x, int y) const {
    return loadPixelWord(rowBytes(y) + x * 4);
}

RGBA8 Bitmap::pixel(int x, int y) const {
    return unpremultiplied(argbAt(x, y));
}
