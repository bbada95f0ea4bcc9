#include "platform/uikit/UIImage.h"

#include "platform/uikit/JpegCodec.h"
#include "platform/uikit/PngCodec.h"
#include "platform/uikit/WebpCodec.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <new>
#include <optional>
#include <string>

namespace {

// The format is told by the first bytes, never by a file name.
std::optional<UIImage::Format> formatOf(const ImageSource& source) {
    // Twelve bytes is what the WebP test needs: "RIFF" at 0 and "WEBP" at 8.
    std::uint8_t head[12];
    std::size_t have = 0;
    // A read may give fewer bytes than asked, so the loop goes on from where the last one stopped:
    // 5 bytes, then 7, fill the array. A 3-byte source ends with have at 3.
    while (have < sizeof head) {
        const std::ptrdiff_t count = source.read(have, head + have, sizeof head - have);
        if (count <= 0) break;
        have += std::size_t(count);
    }
    // The span covers only the bytes that were read, since the rest of head is uninitialised.
    const std::span<const std::uint8_t> bytes(head, have);
    if (JpegCodec::matches(bytes)) return UIImage::Format::jpeg;
    if (PngCodec::matches(bytes)) return UIImage::Format::png;
    if (WebpCodec::matches(bytes)) return UIImage::Format::webp;
    return std::nullopt;
}

Expected<PixelSize> validated(UIImage::Format format, const ImageSource& source) {
    switch (format) {
        case UIImage::Format::jpeg:
            return JpegCodec::validate(source);
        case UIImage::Format::png:
            return PngCodec::validate(source);
        case UIImage::Format::webp:
            return WebpCodec::validate(source);
    }
    // Reached only by a value outside the three formats, as each case returns.
    return Error{"The image format is unknown."};
}

// Checks of file versions, remembered so that a file read again unchanged (each reload
// reads the artwork afresh) is not decoded again to be checked. An image is remembered
// only while something holds it; a refusal is remembered with its reason.
class RememberedChecks {
public:
    struct Key {
        FileIdentity identity;
        std::uint64_t byteLimit = 0;
        std::int64_t wholeImageBudget = 0;
        bool operator==(const Key&) const = default;
    };

    static std::optional<Key> keyOf(const ImageSource& source) {
        if (!source.identity()) return std::nullopt;
        return Key{*source.identity(), source.byteLimit(), source.wholeImageBudget()};
    }

    // The image or the refusal a check of this version gave, if one is remembered.
    std::optional<Expected<std::shared_ptr<const UIImage>>> find(const Key& key) {
        std::lock_guard lock(m_mutex);
        for (auto it = m_checks.begin(); it != m_checks.end(); ++it) {
            if (!(it->key == key)) continue;
            if (it->refusal) return Expected<std::shared_ptr<const UIImage>>(Error{*it->refusal});
            if (std::shared_ptr<const UIImage> image = it->image.lock()) return image;
            m_checks.erase(it);
            return std::nullopt;
        }
        return std::nullopt;
    }

    void remember(const Key& key, const Expected<std::shared_ptr<const UIImage>>& outcome) {
        std::lock_guard lock(m_mutex);
        m_checks.remove_if([&](const Check& check) { return check.key == key || check.expired(); });
        Check check{key, {}, std::nullopt};
        if (outcome)
            check.image = *outcome;
        else
            check.refusal = outcome.error().message;
        m_checks.push_front(std::move(check));
        if (m_checks.size() > capacity) m_checks.pop_back();
    }

    static RememberedChecks& shared() {
        static RememberedChecks checks;
        return checks;
    }

private:
    // A host shows a handful of covers at once; the rest are long gone.
    static constexpr std::size_t capacity = 16;

    struct Check {
        Key key;
        std::weak_ptr<const UIImage> image;
        std::optional<std::string> refusal;
        bool expired() const { return !refusal && image.expired(); }
    };

    std::mutex m_mutex;
    std::list<Check> m_checks;  // the newest first
};

}  // namespace

UIImage::UIImage(Format format, PixelSize size, std::shared_ptr<const ImageSource> source)
    : m_format(format), m_width(size.width), m_height(size.height), m_source(std::move(source)) {}

Expected<std::shared_ptr<const UIImage>> UIImage::fromSource(std::shared_ptr<const ImageSource> source) {
    try {
        const std::optional<RememberedChecks::Key> key = RememberedChecks::keyOf(*source);
        if (key)
            if (auto remembered = RememberedChecks::shared().find(*key)) return std::move(*remembered);
        const auto check = [&]() -> Expected<std::shared_ptr<const UIImage>> {
            const std::optional<Format> format = formatOf(*source);
            if (!format) {
                std::uint8_t first = 0;
                if (source->read(0, &first, 1) <= 0) return Error{"There are no bytes."};
                return Error{"The bytes are no JPEG, PNG or WebP image."};
            }
            const Expected<PixelSize> size = validated(*format, *source);
            if (!size) return size.error();
            return std::shared_ptr<const UIImage>(new UIImage(*format, *size, source));
        };
        Expected<std::shared_ptr<const UIImage>> outcome = check();
        // What was read of a file that changed meanwhile may be of neither version: that
        // check says nothing and is not remembered.
        if (!source->unchanged()) return Error{"The image file changed while it was checked."};
        if (key) RememberedChecks::shared().remember(*key, outcome);
        return outcome;
    } catch (const std::bad_alloc&) {
        return Error{"There is not enough memory to check the image."};
    }
}

std::shared_ptr<const UIImage> UIImage::fromData(const Data& data) {
    try {
        // The caller keeps its data, so the image gets a copy of its own to read from at each
        // decode.
        Expected<std::shared_ptr<const UIImage>> image =
            fromSource(ImageSource::inMemory(std::make_shared<const Data>(data)));
        return image ? std::move(image).value() : nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<const UIImage> UIImage::fromData(Data&& data) {
    try {
        // The bytes move in only once they are known to give an image: checking reads
        // them where they are.
        Expected<std::shared_ptr<const UIImage>> image = fromSource(ImageSource::viewing(data.span()));
        if (!image) return nullptr;
        // Only the format and the size are taken from the checked image. Its source merely views
        // data, so it must not be read once the bytes have moved, and it goes away with the local
        // result.
        const UIImage& checked = **image;
        return std::shared_ptr<const UIImage>(
            new UIImage(checked.m_format, {checked.m_width, checked.m_height},
                        ImageSource::inMemory(std::make_shared<const Data>(std::move(data)))));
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

std::shared_ptr<const Bitmap> UIImage::kept(PixelSize size, bool resized) const {
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (!(it->size == size) || it->resized != resized) continue;
        std::shared_ptr<const Bitmap> bitmap = it->bitmap;
        std::rotate(it, it + 1, m_kept.end());
        return bitmap;
    }
    return nullptr;
}

std::shared_ptr<const Bitmap> UIImage::decoded(int targetWidth, int targetHeight) const {
    const PixelSize size = decodedSize(targetWidth, targetHeight);
    // Decoding holds the lock: two renders of one entry then share one decode instead of
    // making two.
    std::lock_guard lock(m_cacheMutex);
    if (std::shared_ptr<const Bitmap> bitmap = kept(size)) return bitmap;
    if (isLost()) return nullptr;
    // The least recently used pixels go first, so that they and the new size are not
    // held at once.
    if (m_kept.size() >= keptDecodes) m_kept.erase(m_kept.begin());

    const PixelSize target{targetWidth, targetHeight};
    try {
        Expected<Bitmap> bitmap = m_format == Format::jpeg  ? JpegCodec::decode(*m_source, target)
                                  : m_format == Format::png ? PngCodec::decode(*m_source, target)
                                                            : WebpCodec::decode(*m_source, target);
        // Checked after the decode: a change before it or while it read is seen either way.
        if (!m_source->unchanged()) {
            m_lost.store(true, std::memory_order_release);
            return nullptr;
        }
        if (!bitmap) return nullptr;
        m_kept.push_back({size, false, std::make_shared<const Bitmap>(std::move(bitmap).value())});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return m_kept.back().bitmap;
}

std::shared_ptr<const Bitmap> UIImage::decoded(int targetWidth, int targetHeight,
                                               const Resize& resize) const {
    const PixelSize target{targetWidth, targetHeight};
    const PixelSize size = decodedSize(targetWidth, targetHeight);
    // A decode smaller than the target (an image smaller than it is drawn) is kept as it
    // is: made larger, it would only take more memory.
    if (size == target || size.width < targetWidth || size.height < targetHeight)
        return decoded(targetWidth, targetHeight);
    std::lock_guard resizing(m_resizeMutex);
    {
        std::lock_guard lock(m_cacheMutex);
        if (std::shared_ptr<const Bitmap> bitmap = kept(target, true)) return bitmap;
        if (isLost()) return nullptr;
    }
    try {
        std::shared_ptr<const Bitmap> resized;
        if (std::unique_ptr<RowReader> reader = rows(targetWidth, targetHeight))
            resized = resize(*reader, target);
        // Checked after the rows were read: a change before or while they were is seen.
        if (!m_source->unchanged()) {
            m_lost.store(true, std::memory_order_release);
            return nullptr;
        }
        if (!resized || resized->width != targetWidth || resized->height != targetHeight) return nullptr;
        std::lock_guard lock(m_cacheMutex);
        // A whole decode of the size, kept by an earlier draw or by reading rows that do
        // not stream, is let go.
        if (kept(size)) m_kept.pop_back();  // kept() moved it last
        if (m_kept.size() >= keptDecodes) m_kept.erase(m_kept.begin());
        m_kept.push_back({target, true, resized});
        return resized;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<UIImage::RowReader> UIImage::rows(int targetWidth, int targetHeight) const {
    try {
        std::unique_ptr<RowReader> reader(new RowReader());
        const PixelSize size = decodedSize(targetWidth, targetHeight);
        {
            std::lock_guard lock(m_cacheMutex);
            reader->m_whole = kept(size);
        }
        const PixelSize target{targetWidth, targetHeight};
        if (!reader->m_whole && m_format == Format::jpeg) {
            Expected<std::unique_ptr<JpegCodec::RowReader>> jpeg =
                JpegCodec::RowReader::open(*m_source, target);
            if (!jpeg) return nullptr;
            reader->m_jpeg = std::move(jpeg).value();
            reader->m_size = reader->m_jpeg->size();
        } else if (!reader->m_whole && m_format == Format::png) {
            Expected<std::unique_ptr<PngCodec::RowReader>> png = PngCodec::RowReader::open(*m_source, target);
            if (!png) return nullptr;
            reader->m_png = std::move(png).value();
            if (reader->m_png) reader->m_size = reader->m_png->size();
        } else if (!reader->m_whole && m_format == Format::webp) {
            Expected<std::unique_ptr<WebpCodec::RowReader>> webp =
                WebpCodec::RowReader::open(*m_source, target);
            if (!webp) return nullptr;
            reader->m_webp = std::move(webp).value();
            if (reader->m_webp) reader->m_size = reader->m_webp->size();
        }
        if (reader->m_jpeg || reader->m_png || reader->m_webp) {
            reader->m_source = m_source;
            return reader;
        }
        if (!reader->m_whole) reader->m_whole = decoded(targetWidth, targetHeight);
        if (!reader->m_whole) return nullptr;
        reader->m_size = {reader->m_whole->width, reader->m_whole->height};
        return reader;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// At most one of the three codec readers is set; with none, the rows come from m_whole. A failed
// read returns before m_nextRow moves, so nextRow() stays the number of rows delivered.
bool UIImage::RowReader::read(std::uint8_t* row) {
    if (m_nextRow >= m_size.height) return false;
    if (m_jpeg) {
        if (!m_jpeg->read(row)) return false;
    } else if (m_png) {
        if (!m_png->read(row)) return false;
    } else if (m_webp) {
        if (!m_webp->read(row)) return false;
    } else {
        // Copies the pixels alone, 4 bytes each, so a row 100 pixels wide is 400 bytes whatever
        // the bitmap's stride.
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
