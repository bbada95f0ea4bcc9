#include "platform/uikit/WebpCodec.h"

#include "platform/uikit/ImageLimits.h"

#include <webp/decode.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Premultiplied 4-byte pixels in the byte order of one native-endian 0xAARRGGBB word.
constexpr WEBP_CSP_MODE nativePremultipliedARGB =
    std::endian::native == std::endian::little ? MODE_bgrA : MODE_Argb;

// Headers longer than this (an extended file whose colour profile comes before the
// image) are refused; a profile is rarely over a few hundred kilobytes.
constexpr std::size_t maxHeaderBytes = 4 * 1024 * 1024;

Status checkFeatures(const WebPBitstreamFeatures& features) {
    if (features.has_animation) return Error{"Animated WebP images are not supported."};
    if (!ImageLimits::allows(features.width, features.height)) return Error{"The WebP image is too large."};
    return success();
}

// The first bytes of the stream, read until they hold the headers, and the features
// they tell.
struct Head {
    std::vector<std::uint8_t> bytes;
    WebPBitstreamFeatures features{};
    PixelSize size;
};

// What the decoder holds of the whole image at once, beyond a few rows (ImageLimits).
std::int64_t wholeImageBytes(const WebPBitstreamFeatures& features, std::uint64_t fileSize) {
    const std::int64_t pixels = std::int64_t{features.width} * features.height;
    // A lossless decoder gathers the whole file, then decodes the image into 4 bytes a
    // pixel at full size.
    if (features.format == 2) return 4 * pixels + std::int64_t(fileSize);
    // A lossy image's alpha is decoded into a plane at full size, through a lossless
    // decoder of a byte a pixel of its own when it is compressed.
    if (features.has_alpha) return 2 * pixels;
    return 0;
}

Expected<Head> readHead(const ImageSource& source, ImageStream& stream) {
    Head head;
    for (;;) {
        const std::span<const std::uint8_t> chunk = stream.next();
        if (chunk.empty()) {
            if (stream.failed()) return Error{"The WebP file cannot be read."};
            return Error{head.bytes.empty() ? "There are no bytes." : "The bytes are no WebP image."};
        }
        head.bytes.insert(head.bytes.end(), chunk.begin(), chunk.end());
        const VP8StatusCode status = WebPGetFeatures(head.bytes.data(), head.bytes.size(), &head.features);
        if (status == VP8_STATUS_OK) break;
        if (status != VP8_STATUS_NOT_ENOUGH_DATA || head.bytes.size() > maxHeaderBytes)
            return Error{"The bytes are no WebP image."};
    }
    if (Status checked = checkFeatures(head.features); !checked) return checked.error();
    if (wholeImageBytes(head.features, source.size()) > source.wholeImageBudget())
        return Error{head.features.format == 2
                         ? "The lossless WebP image is too large to decode within the memory budget."
                         : "The WebP image's alpha is too large to decode within the memory budget."};
    head.size = {head.features.width, head.features.height};
    return head;
}

// Feeds the incremental decoder made for `config` the head, then the rest of the stream
// a chunk at a time. With the usual single partition of a lossy stream, the decoder
// drops what it has decoded, so it holds about a chunk of the file, never the whole.
Status feed(Head& head, ImageStream& stream, WebPDecoderConfig& config) {
    std::unique_ptr<WebPIDecoder, decltype(&WebPIDelete)> decoder(WebPIDecode(nullptr, 0, &config),
                                                                  WebPIDelete);
    if (!decoder) return Error{"There is not enough memory to decode the WebP image."};
    VP8StatusCode status = WebPIAppend(decoder.get(), head.bytes.data(), head.bytes.size());
    head.bytes = {};
    while (status == VP8_STATUS_SUSPENDED) {
        const std::span<const std::uint8_t> chunk = stream.next();
        if (chunk.empty()) {
            decoder.reset();
            WebPFreeDecBuffer(&config.output);
            return Error{stream.failed() ? "The WebP file cannot be read." : "The WebP stream ends early."};
        }
        status = WebPIAppend(decoder.get(), chunk.data(), chunk.size());
    }
    decoder.reset();
    WebPFreeDecBuffer(&config.output);
    if (status == VP8_STATUS_OUT_OF_MEMORY)
        return Error{"There is not enough memory to decode the WebP image."};
    if (status != VP8_STATUS_OK)
        return Error{"The WebP stream is damaged or uses features that are not supported."};
    return success();
}

void scaleTo(WebPDecoderConfig& config, PixelSize full, PixelSize size) {
    if (size == full) return;
    config.options.use_scaling = 1;
    config.options.scaled_width = size.width;
    config.options.scaled_height = size.height;
}

// Decodes into the bitmap's own pixels at the bitmap's size; `size` is the source's.
Status decodeInto(Head& head, ImageStream& stream, std::size_t size, Bitmap& bitmap) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return Error{"The WebP decoder does not match its headers."};
    scaleTo(config, head.size, {bitmap.width, bitmap.height});
    config.output.colorspace = nativePremultipliedARGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = bitmap.pixels.data();
    config.output.u.RGBA.stride = bitmap.stride;
    config.output.u.RGBA.size = bitmap.pixels.size();
    if (head.features.format != 2) return feed(head, stream, config);
    // A lossless decoder needs every byte before it starts, so they are gathered once, in
    // room made for the file's size (ImageLimits counts them); what a file grown since
    // holds beyond that is not read.
    std::vector<std::uint8_t> all = std::move(head.bytes);
    all.reserve(std::max<std::size_t>(all.size(), std::size_t(size)));
    while (all.size() < size) {
        const std::span<const std::uint8_t> chunk = stream.next();
        if (chunk.empty()) break;
        all.insert(all.end(), chunk.begin(),
                   chunk.begin() + std::ptrdiff_t(std::min(chunk.size(), size - all.size())));
    }
    if (stream.failed()) return Error{"The WebP file cannot be read."};
    const VP8StatusCode status = WebPDecode(all.data(), all.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) return Error{"The WebP stream ends early."};
    if (status == VP8_STATUS_OUT_OF_MEMORY)
        return Error{"There is not enough memory to decode the WebP image."};
    if (status != VP8_STATUS_OK)
        return Error{"The WebP stream is damaged or uses features that are not supported."};
    return success();
}

}  // namespace

// A lossy image as the decoder makes it, at the drawn size: luma and alpha at full
// resolution, chroma at half on each side. That is 1.5 bytes a pixel (2.5 with alpha)
// where the pixels themselves take 4, and the pixels are made from it a row at a time.
struct WebpCodec::Planes {
    PixelSize size;
    int chromaWidth = 0;
    int chromaHeight = 0;
    std::vector<std::uint8_t> luma, blue, red, alpha;
    std::vector<int> verticalBlue, verticalRed;  // one row's chroma, blended between rows

    static Expected<Planes> decode(Head& head, ImageStream& stream, PixelSize size) {
        Planes planes;
        planes.size = size;
        planes.chromaWidth = (size.width + 1) / 2;
        planes.chromaHeight = (size.height + 1) / 2;
        const std::size_t pixels = std::size_t(size.width) * std::size_t(size.height);
        const std::size_t chroma = std::size_t(planes.chromaWidth) * std::size_t(planes.chromaHeight);
        planes.luma.resize(pixels);
        planes.blue.resize(chroma);
        planes.red.resize(chroma);
        if (head.features.has_alpha) planes.alpha.resize(pixels);
        planes.verticalBlue.resize(std::size_t(planes.chromaWidth));
        planes.verticalRed.resize(std::size_t(planes.chromaWidth));

        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) return Error{"The WebP decoder does not match its headers."};
        scaleTo(config, head.size, size);
        config.output.colorspace = head.features.has_alpha ? MODE_YUVA : MODE_YUV;
        config.output.is_external_memory = 1;
        WebPYUVABuffer& yuva = config.output.u.YUVA;
        yuva.y = planes.luma.data();
        yuva.y_stride = size.width;
        yuva.y_size = planes.luma.size();
        yuva.u = planes.blue.data();
        yuva.u_stride = planes.chromaWidth;
        yuva.u_size = planes.blue.size();
        yuva.v = planes.red.data();
        yuva.v_stride = planes.chromaWidth;
        yuva.v_size = planes.red.size();
        if (head.features.has_alpha) {
            yuva.a = planes.alpha.data();
            yuva.a_stride = size.width;
            yuva.a_size = planes.alpha.size();
        }
        if (Status status = feed(head, stream, config); !status) return status.error();
        return planes;
    }

    // Row y as premultiplied pixel words. Chroma is interpolated between the four nearest
    // samples (weights 9, 3, 3 and 1 of 16, each sample sitting between two pixels), and
    // converted with the BT.601 studio-range matrix VP8 is defined with.
    void row(int y, std::uint8_t* out) {
        const int near = std::min(y / 2, chromaHeight - 1);
        const int far = std::clamp(y % 2 ? near + 1 : near - 1, 0, chromaHeight - 1);
        const std::uint8_t* blueNear = blue.data() + std::size_t(near) * std::size_t(chromaWidth);
        const std::uint8_t* blueFar = blue.data() + std::size_t(far) * std::size_t(chromaWidth);
        const std::uint8_t* redNear = red.data() + std::size_t(near) * std::size_t(chromaWidth);
        const std::uint8_t* redFar = red.data() + std::size_t(far) * std::size_t(chromaWidth);
        for (int x = 0; x < chromaWidth; ++x) {
            verticalBlue[std::size_t(x)] = 3 * blueNear[x] + blueFar[x];
            verticalRed[std::size_t(x)] = 3 * redNear[x] + redFar[x];
        }
        const std::uint8_t* lumaRow = luma.data() + std::size_t(y) * std::size_t(size.width);
        const std::uint8_t* alphaRow =
            alpha.empty() ? nullptr : alpha.data() + std::size_t(y) * std::size_t(size.width);
        for (int x = 0; x < size.width; ++x) {
            const int nearX = std::min(x / 2, chromaWidth - 1);
            const int farX = std::clamp(x % 2 ? nearX + 1 : nearX - 1, 0, chromaWidth - 1);
            // Sixteen times the interpolated sample, less sixteen times 128.
            const int cb = 3 * verticalBlue[std::size_t(nearX)] + verticalBlue[std::size_t(farX)] - 2048;
            const int cr = 3 * verticalRed[std::size_t(nearX)] + verticalRed[std::size_t(farX)] - 2048;
            // 1.164 (Y - 16) and the chroma terms in 16.16 fixed point, the chroma sixteen
            // times over.
            const int luma16 = 76284 * 16 * (int(lumaRow[x]) - 16);
            const auto channel = [](int value) {
                return std::uint32_t(std::clamp((value + (1 << 19)) >> 20, 0, 255));
            };
            const std::uint32_t r = channel(luma16 + 104595 * cr);
            const std::uint32_t g = channel(luma16 - 25625 * cb - 53281 * cr);
            const std::uint32_t b = channel(luma16 + 132252 * cb);
            const std::uint32_t word =
                alphaRow ? premultipliedARGB({std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), alphaRow[x]})
                         : 0xFF000000u | r << 16 | g << 8 | b;
            storePixelWord(out + std::size_t(x) * 4, word);
        }
    }
};

namespace {

// Lossless images are decoded to pixels by libwebp itself, which holds the whole image
// while it decodes; lossy ones go through Planes.
bool isLossy(const Head& head) {
    return head.features.format == 1;
}

}  // namespace

bool WebpCodec::matches(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

Expected<PixelSize> WebpCodec::validate(const ImageSource& source) {
    try {
        ImageStream stream(source);
        Expected<Head> head = readHead(source, stream);
        if (!head) return head.error();
        Bitmap small = Bitmap::blank(std::max(1, head->size.width / 8), std::max(1, head->size.height / 8));
        if (Status status = decodeInto(*head, stream, std::size_t(source.size()), small); !status)
            return status.error();
        return head->size;
    } catch (const std::bad_alloc&) {
        return Error{"There is not enough memory to decode the WebP image."};
    }
}

Expected<PixelSize> WebpCodec::validate(std::span<const std::uint8_t> bytes) {
    return validate(*ImageSource::viewing(bytes));
}

Expected<Bitmap> WebpCodec::decode(const ImageSource& source, PixelSize target) {
    try {
        ImageStream stream(source);
        Expected<Head> head = readHead(source, stream);
        if (!head) return head.error();
        const PixelSize size = scaledSize(head->size, target);
        if (isLossy(*head)) {
            Expected<Planes> planes = Planes::decode(*head, stream, size);
            if (!planes) return planes.error();
            Bitmap bitmap = Bitmap::blank(size.width, size.height);
            for (int y = 0; y < size.height; ++y) planes->row(y, bitmap.rowBytes(y));
            return bitmap;
        }
        Bitmap bitmap = Bitmap::blank(size.width, size.height);
        if (Status status = decodeInto(*head, stream, std::size_t(source.size()), bitmap); !status)
            return status.error();
        return bitmap;
    } catch (const std::bad_alloc&) {
        return Error{"There is not enough memory to decode the WebP image."};
    }
}

WebpCodec::RowReader::RowReader(std::unique_ptr<Planes> planes) : m_planes(std::move(planes)) {}

WebpCodec::RowReader::~RowReader() = default;

PixelSize WebpCodec::RowReader::size() const {
    return m_planes->size;
}

Expected<std::unique_ptr<WebpCodec::RowReader>> WebpCodec::RowReader::open(const ImageSource& source,
                                                                           PixelSize target) {
    try {
        ImageStream stream(source);
        Expected<Head> head = readHead(source, stream);
        if (!head) return head.error();
        if (!isLossy(*head)) return std::unique_ptr<RowReader>();
        Expected<Planes> planes = Planes::decode(*head, stream, scaledSize(head->size, target));
        if (!planes) return planes.error();
        return std::unique_ptr<RowReader>(new RowReader(std::make_unique<Planes>(std::move(planes).value())));
    } catch (const std::bad_alloc&) {
        return Error{"There is not enough memory to decode the WebP image."};
    }
}

bool WebpCodec::RowReader::read(std::uint8_t* row) {
    if (m_nextRow >= m_planes->size.height) return false;
    m_planes->row(m_nextRow++, row);
    return true;
}
