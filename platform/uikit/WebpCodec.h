#pragma once

#include "platform/foundation/Expected.h"
#include "platform/uikit/Bitmap.h"
#include "platform/uikit/ImageSource.h"
#include "platform/uikit/PixelSize.h"

#include <cstdint>
#include <memory>
#include <span>

// Still WebP images, lossy or lossless, through libwebp, which scales to any size while
// it decodes. Animated files are refused.
struct WebpCodec {
private:
    struct Planes;

public:
    static bool matches(std::span<const std::uint8_t> bytes);

    // Decodes the whole stream at 1/8 scale and keeps nothing: the pixel size, or why
    // the bytes are no complete WebP image within ImageLimits.
    static Expected<PixelSize> validate(const ImageSource& source);
    static Expected<PixelSize> validate(std::span<const std::uint8_t> bytes);

    static PixelSize scaledSize(PixelSize full, PixelSize target) { return scaledToCover(full, target); }
    static Expected<Bitmap> decode(const ImageSource& source, PixelSize target);

    // The rows of decode(source, target), one at a time from the top. A lossy image is
    // decoded at once into planes of 1.5 bytes a pixel (2.5 with alpha), and each row is
    // made from them as it is read, so the 4-byte pixels are never held whole. None (and
    // no error) for a lossless image: decode it whole.
    class RowReader {
    public:
        static Expected<std::unique_ptr<RowReader>> open(const ImageSource& source, PixelSize target);
        ~RowReader();
        RowReader(const RowReader&) = delete;
        RowReader& operator=(const RowReader&) = delete;

        PixelSize size() const;
        // Writes the next row as size().width pixel words; false once the rows have run out.
        bool read(std::uint8_t* row);

    private:
        explicit RowReader(std::unique_ptr<Planes> planes);
        std::unique_ptr<Planes> m_planes;
        int m_nextRow = 0;
    };
};
