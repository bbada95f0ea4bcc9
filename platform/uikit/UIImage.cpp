#include "platform/uikit/UIImage.h"

#include "platform/uikit/JpegCodec.h"
#include "platform/uikit/PngCodec.h"
#include "platform/uikit/WebpCodec.h"

#include <cstring>
#include <new>
#include <optional>

namespace {

struct Checked {
    UIImage::Format format;
    PixelSize size;
};

// The format is told by the first bytes, never by a file name.
std::optional<Checked> check(std::span<const std::uint8_t> bytes) {
    const auto checked = [](UIImage::Format format,
                            const Expected<PixelSize>& size) -> std::optional<Checked> {
        if (!size) return std::nullopt;
        return Checked{format, *size};
    };
    if (JpegCodec::matches(bytes)) return checked(UIImage::Format::jpeg, JpegCodec::validate(bytes));
    if (PngCodec::matches(bytes)) return checked(UIImage::Format::png, PngCodec::validate(bytes));
    if (WebpCodec::matches(bytes)) return checked(UIImage::Format::webp, WebpCodec::validate(bytes));
    return std::nullopt;
}

}  // namespace

UIImage::UIImage(Format format, PixelSize size, std::shared_ptr<const Data> bytes)
    : m_format(format), m_width(size.width), m_height(size.height), m_bytes(std::move(bytes)) {}

std::shared_ptr<const UIImage> UIImage::fromData(const Data& data) {
    try {
        const std::optional<Checked> checked = check(data.span());
        if (!checked) return nullptr;
        return std::shared_ptr<const UIImage>(
            new UIImage(checked->format, checked->size, std::make_shared<const Data>(data)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

Status UIImage::validate(const Data& data) {
    const std::span<const std::uint8_t> bytes = data.span();
    if (bytes.empty()) return Error{"There are no bytes."};
    const auto checked = [](const Expected<PixelSize>& size) -> Status {
        if (!size) return size.error();
        return success();
    };
    if (JpegCodec::matches(bytes)) return checked(JpegCodec::validate(bytes));
    if (PngCodec::matches(bytes)) return checked(PngCodec::validate(bytes));
    if (WebpCodec::matches(bytes)) return checked(WebpCodec::validate(bytes));
    return Error{"The bytes are no JPEG, PNG or WebP image."};
}

std::shared_ptr<const UIImage> UIImage::fromData(Data&& data) {
    try {
        const std::optional<Checked> checked = check(data.span());
        if (!checked) return nullptr;
        return std::shared_ptr<const UIImage>(
            new UIImage(checked->format, checked->size, std::make_shared<const Data>(std::move(data))));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

PixelSize UIImage::decodedSize(int targetWidth, int targetHeight) const {
    const PixelSize full{m_width, m_height};
    const PixelSize target{targetWidth, targetHeight};
    switch (m_format) {
        case Format::jpeg:
            return JpegCodec::scaledSize(full, target);
        case Format::png:
            return PngCodec::scaledSize(full, target);
        case Format::webp:
            return WebpCodec::scaledSize(full, target);
    }
    return full;
}

std::shared_ptr<const Bitmap> UIImage::decoded(int targetWidth, int targetHeight) const {
    const PixelSize size = decodedSize(targetWidth, targetHeight);
    // Decoding holds the lock: two renders of one entry then share one decode instead of
    // making two.
    std::lock_guard lock(m_cacheMutex);
    if (m_cached && m_cachedSize == size) return m_cached;
    // The old pixels go first, so that the old and the new size are not held at once.
    m_cached.reset();

    const std::span<const std::uint8_t> bytes = m_bytes->span();
    const PixelSize target{targetWidth, targetHeight};
    try {
        Expected<Bitmap> bitmap = m_format == Format::jpeg  ? JpegCodec::decode(bytes, target)
                                  : m_format == Format::png ? PngCodec::decode(bytes, target)
                                                            : WebpCodec::decode(bytes, target);
        if (!bitmap) return nullptr;
        m_cached = std::make_shared<const Bitmap>(std::move(bitmap).value());
        m_cachedSize = size;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return m_cached;
}

std::unique_ptr<UIImage::RowReader> UIImage::rows(int targetWidth, int targetHeight) const {
    try {
        std::unique_ptr<RowReader> reader(new RowReader());
        const PixelSize size = decodedSize(targetWidth, targetHeight);
        if (m_format == Format::jpeg) {
            {
                std::lock_guard lock(m_cacheMutex);
                if (m_cached && m_cachedSize == size) reader->m_whole = m_cached;
            }
            if (!reader->m_whole) {
                Expected<std::unique_ptr<JpegCodec::RowReader>> jpeg =
                    JpegCodec::RowReader::open(m_bytes->span(), {targetWidth, targetHeight});
                if (!jpeg) return nullptr;
                reader->m_jpeg = std::move(jpeg).value();
                reader->m_bytes = m_bytes;
                reader->m_size = reader->m_jpeg->size();
                return reader;
            }
        } else {
            reader->m_whole = decoded(targetWidth, targetHeight);
            if (!reader->m_whole) return nullptr;
        }
        reader->m_size = {reader->m_whole->width, reader->m_whole->height};
        return reader;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool UIImage::RowReader::read(std::uint8_t* row) {
    if (m_nextRow >= m_size.height) return false;
    if (m_jpeg) {
        if (!m_jpeg->read(row)) return false;
    } else {
        std::memcpy(row, m_whole->rowBytes(m_nextRow), std::size_t(m_size.width) * 4);
    }
    ++m_nextRow;
    return true;
}

Expected<Data> UIImage::jpegData(const Bitmap& bitmap, double quality) {
    return JpegCodec::encode(bitmap, quality);
}

Expected<Data> UIImage::pngData(const Bitmap& bitmap) {
    return PngCodec::encode(bitmap);
}
