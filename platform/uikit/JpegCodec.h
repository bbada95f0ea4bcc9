#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"
#include "platform/uikit/Bitmap.h"
#include "platform/uikit/PixelSize.h"

#include <cstdint>
#include <span>

// JPEG through libjpeg-turbo. The decoder scales while it decodes: its inverse DCT
// yields M/8 of the full size for M from 1 to 8 at a fraction of the cost and memory.
struct JpegCodec {
    static bool matches(std::span<const std::uint8_t> bytes);

    // Decodes the whole stream at 1/8 scale through one row buffer and keeps nothing:
    // the pixel size, or why the bytes are no complete JPEG within ImageLimits. A stream
    // cut short or with damaged entropy data fails, though the library would go on and
    // fill the rest with grey.
    static Expected<PixelSize> validate(std::span<const std::uint8_t> bytes);

    // The smallest M/8 scale of the full size that covers the target on both sides.
    static PixelSize scaledSize(PixelSize full, PixelSize target);
    static Expected<Bitmap> decode(std::span<const std::uint8_t> bytes, PixelSize target);

    static Expected<Data> encode(const Bitmap& bitmap, double quality);
};
