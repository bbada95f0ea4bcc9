#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"
#include "platform/uikit/Bitmap.h"
#include "platform/uikit/ImageSource.h"
#include "platform/uikit/PixelSize.h"

#include <cstdint>
#include <memory>
#include <span>

// JPEG through libjpeg-turbo. The decoder scales while it decodes: its inverse DCT
// yields M/8 of the full size for M from 1 to 8 at a fraction of the cost and memory.
struct JpegCodec {
    static bool matches(std::span<const std::uint8_t> bytes);

    // Decodes the whole stream at 1/8 scale through one row buffer and keeps nothing:
    // the pixel size, or why the bytes are no complete JPEG within ImageLimits. A stream
    // cut short or with damaged entropy data fails, though the library would go on and
    // fill the rest with grey.
    static Expected<PixelSize> validate(const ImageSource& source);
    static Expected<PixelSize> validate(std::span<const std::uint8_t> bytes);

    // The smallest M/8 scale of the full size that covers the target on both sides.
    static PixelSize scaledSize(PixelSize full, PixelSize target);
    static Expected<Bitmap> decode(const ImageSource& source, PixelSize target);

    static Expected<Data> encode(const Bitmap& bitmap, double quality);

    // One decoding pass that hands out the rows of decode(bytes, target) one at a time,
    // top to bottom, holding only the library's own buffers. The source must outlive it.
    class RowReader {
    public:
        static Expected<std::unique_ptr<RowReader>> open(const ImageSource& source, PixelSize target);
        ~RowReader();
        RowReader(const RowReader&) = delete;
        RowReader& operator=(const RowReader&) = delete;

        PixelSize size() const { return m_size; }
        // The index of the row the next read yields.
        int nextRow() const { return m_nextRow; }
        // Writes the next row as size().width pixel words; false once the rows have
        // run out or the stream fails, after which every read fails.
        bool read(std::uint8_t* row);

    private:
        struct State;
        explicit RowReader(std::unique_ptr<State> state, PixelSize size);

        std::unique_ptr<State> m_state;
        PixelSize m_size;
        int m_nextRow = 0;
        bool m_failed = false;
    };
};
