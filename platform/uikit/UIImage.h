#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"
#include "platform/foundation/Geometry.h"
#include "platform/uikit/Bitmap.h"
#include "platform/uikit/ImageLimits.h"
#include "platform/uikit/ImageSource.h"
#include "platform/uikit/JpegCodec.h"
#include "platform/uikit/PixelSize.h"
#include "platform/uikit/PngCodec.h"
#include "platform/uikit/WebpCodec.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// An image made from encoded bytes: JPEG, PNG or WebP.
//
// The image keeps where its encoded bytes are (the bytes it was made from, or an open
// file), not the pixels. Making one reads the whole stream once to be sure it decodes,
// without holding a full-size pixel buffer, and drawing decodes it again at about the
// size it is drawn, once for each size: the last few decodes are kept. A 4000 × 4000
// cover drawn 1000 pixels wide therefore never costs the 64 MB of its full decode, and
// one made from a file never holds the file either: each decode reads it a chunk at a
// time (ImageStream).
//
// An image of a file is the version of the file it was checked in. A decode that finds
// the file changed since (written in place, cut short) gives none, and from then on the
// image is lost: it gives the pixels it kept and no others, and views should draw it as
// no image. Checks are remembered by the file's identity (FileIdentity): making an image
// of a file version checked before, while an image of it lives, gives that same image.
//
// Images are immutable and may be shared between threads; decoded() is thread-safe.
// EXIF orientation is not applied: pixels are drawn as they are stored.
class UIImage {
public:
    enum class Format { jpeg, png, webp };

    // The image in the bytes, or none when they are empty, no image of a known format,
    // damaged or cut short anywhere in the stream, or larger than ImageLimits allow.
    static std::shared_ptr<const UIImage> fromData(const Data& data);
    // Moves from the bytes only when it gives an image.
    static std::shared_ptr<const UIImage> fromData(Data&& data);
    // The image in the source, or why there is none, in a sentence. The image keeps the
    // source and reads it again whenever it decodes; one of a file (ImageSource::ofFile)
    // decodes what was opened however the name changes later. A file whose bytes change
    // after the image was made can fail to decode when drawn: decoded() and rows() then
    // give none, as for any decode that fails after all.
    static Expected<std::shared_ptr<const UIImage>> fromSource(std::shared_ptr<const ImageSource> source);

    // How many decodes of different sizes an image keeps: one for each widget family and
    // one more, such as a window's scale.
    static constexpr std::size_t keptDecodes = 4;

    Format format() const { return m_format; }
    int pixelWidth() const { return m_width; }
    int pixelHeight() const { return m_height; }
    // The size in points, at a scale of 1 pixel per point.
    Size size() const { return {double(m_width), double(m_height)}; }

    // The pixels at the smallest size the format decodes cheaply that is at least
    // targetWidth × targetHeight, keeping the aspect ratio, and never larger than the
    // image itself. Pass the size the whole image is drawn at, in device pixels. The
    // last keptDecodes decodes are kept, so asking again for the same size does not
    // decode again. None when decoding fails after all, such as when memory runs out,
    // and when the file changed since the image was made (the image is then lost).
    std::shared_ptr<const Bitmap> decoded(int targetWidth, int targetHeight) const;
    // The pixels at full size.
    std::shared_ptr<const Bitmap> decoded() const { return decoded(m_width, m_height); }

    // The rows of decoded(targetWidth, targetHeight), read one at a time from the top.
    // A JPEG or a non-interlaced PNG not already kept at that size is decoded as the rows
    // are read, so only the rows the caller keeps are held, and a lossy WebP is held in
    // planes of 1.5 bytes a pixel from which each row is made; other images decode whole
    // and are kept, as by decoded(). Streamed rows are not kept for later decodes. Each
    // reader belongs to one thread; readers of one image may run at once. None when
    // decoding cannot start.
    class RowReader {
    public:
        PixelSize size() const { return m_size; }
        int nextRow() const { return m_nextRow; }
        // Copies the next row, size().width pixel words, to row; false once the rows have
        // run out or decoding fails.
        bool read(std::uint8_t* row);

    private:
        friend class UIImage;
        RowReader() = default;

        PixelSize m_size;
        int m_nextRow = 0;
        std::shared_ptr<const ImageSource> m_source;  // kept alive while a codec reads it
        std::unique_ptr<JpegCodec::RowReader> m_jpeg;
        std::unique_ptr<PngCodec::RowReader> m_png;
        std::unique_ptr<WebpCodec::RowReader> m_webp;
        std::shared_ptr<const Bitmap> m_whole;
    };
    std::unique_ptr<RowReader> rows(int targetWidth, int targetHeight) const;

    // Brings the rows of a decode (rows.size() of them) to exactly the given size, as the
    // drawing would scale them; none when the rows run out.
    using Resize = std::function<std::shared_ptr<const Bitmap>(RowReader& rows, PixelSize size)>;
    // The pixels at exactly targetWidth × targetHeight: the rows of decoded(targetWidth,
    // targetHeight), as rows() reads them, brought to that size once by resize and kept
    // in place of that decode, so every later frame paints them pixel for pixel and the
    // larger decode is never held whole where the format decodes row by row. The
    // decode itself where it is that size already, or smaller than it in either
    // direction. None as for decoded(), and when resize gives none.
    std::shared_ptr<const Bitmap> decoded(int targetWidth, int targetHeight, const Resize& resize) const;

    // The size decoded(targetWidth, targetHeight) yields.
    PixelSize decodedSize(int targetWidth, int targetHeight) const;

    // Whether a decode found the image's file changed since the image was made.
    bool isLost() const { return m_lost.load(std::memory_order_acquire); }

    // Encoders, for host apps writing artwork and for making sample images. Quality runs
    // from 0 (smallest) to 1 (best). JPEG has no alpha: premultiplied pixels are written
    // as they are, which is the image composited over black.
    static Expected<Data> jpegData(const Bitmap& bitmap, double quality);
    static Expected<Data> pngData(const Bitmap& bitmap);

private:
    UIImage(Format format, PixelSize size, std::shared_ptr<const ImageSource> source);

    Format m_format;
    int m_width;
    int m_height;
    std::shared_ptr<const ImageSource> m_source;

    struct Kept {
        PixelSize size;
        bool resized = false;  // brought to its size after the decode
        std::shared_ptr<const Bitmap> bitmap;
    };
    // The kept pixels of a size, made by a decode or by a resize; with m_cacheMutex held.
    std::shared_ptr<const Bitmap> kept(PixelSize size, bool resized = false) const;

    mutable std::mutex m_cacheMutex;
    mutable std::mutex m_resizeMutex;  // one resize at a time, so renders of one entry share it
    mutable std::vector<Kept> m_kept;  // the most recently used last
    mutable std::atomic<bool> m_lost = false;
};
