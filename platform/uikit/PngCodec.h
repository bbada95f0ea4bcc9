#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"
#include "platform/uikit/Bitmap.h"
#include "platform/uikit/ImageSource.h"
#include "platform/uikit/PixelSize.h"

#include <cstdint>
#include <memory>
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

    // One reading pass that hands out the rows of decode(source, target) one at a time,
    // top to bottom, holding one output row and one source row. None (and no error) for
    // an interlaced image, whose last pass finishes rows all over it: decode it whole.
    // The source must outlive the reader.
    class RowReader {
    public:
        static Expected<std::unique_ptr<RowReader>> open(const ImageSource& source, PixelSize target);
        ~RowReader();
        RowReader(const RowReader&) = delete;
        RowReader& operator=(const RowReader&) = delete;

        PixelSize size() const { return m_size; }
        // Writes the next row as size().width pixel words; false once the rows have
        // run out or the stream fails, after which every read fails.
        bool read(std::uint8_t* row);

    private:
        struct State;
        RowReader(std::unique_ptr<State> state, PixelSize size);

        std::unique_ptr<State> m_state;
        PixelSize m_size;
        int m_nextRow = 0;
        bool m_failed = false;
    };

    // Writes RGBA, or RGB when every pixel is opaque.
    static Expected<Data> encode(const Bitmap& bitmap);
};
