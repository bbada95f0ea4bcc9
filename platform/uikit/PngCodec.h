#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"
#include "platform/uikit/Bitmap.h"
#include "platform/uikit/ImageSource.h"
#include "platform/uikit/PixelSize.h"

#include <cstdint>
#include <span>

// PNG through libpng, read one row at a time. Any size can be decoded: rows are
// averaged down as they are read (BoxDownscaler), so the full image is never held.
struct PngCodec {
    static bool matches(std::span<const std::uint8_t> bytes);

    // Reads every row through one row buffer and on to the end chunk, checking each
    // chunk's CRC: the pixel size, or why the bytes are no complete PNG within
    // ImageLimits.
    static Expected<PixelSize> validate(const ImageSource& source);
    static Expected<PixelSize> validate(std::span<const std::uint8_t> bytes);

    // scaledToCover(full, target), widened where a block would exceed
    // BoxDownscaler::maxBlockSide.
    static PixelSize scaledSize(PixelSize full, PixelSize target);
    static Expected<Bitmap> decode(const ImageSource& source, PixelSize target);

    // Writes RGBA, or RGB when every pixel is opaque.
    static Expected<Data> encode(const Bitmap& bitmap);
};
