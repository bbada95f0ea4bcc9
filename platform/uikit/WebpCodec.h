#pragma once

#include "platform/foundation/Expected.h"
#include "platform/uikit/Bitmap.h"
#include "platform/uikit/ImageSource.h"
#include "platform/uikit/PixelSize.h"

#include <cstdint>
#include <span>

// Still WebP images, lossy or lossless, through libwebp, which scales to any size while
// it decodes. Animated files are refused.
struct WebpCodec {
    static bool matches(std::span<const std::uint8_t> bytes);

    // Decodes the whole stream at 1/8 scale and keeps nothing: the pixel size, or why
    // the bytes are no complete WebP image within ImageLimits.
    static Expected<PixelSize> validate(const ImageSource& source);
    static Expected<PixelSize> validate(std::span<const std::uint8_t> bytes);

    static PixelSize scaledSize(PixelSize full, PixelSize target) { return scaledToCover(full, target); }
    static Expected<Bitmap> decode(const ImageSource& source, PixelSize target);
};
