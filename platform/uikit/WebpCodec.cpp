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

Expected<Head> readHead(ImageStream& stream) {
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
    head.size = {head.features.width, head.features.height};
    return head;
}

// Decodes into the bitmap's own pixels at the bitmap's size, feeding the incremental
// decoder the head, then the rest of the stream a chunk at a time. With the usual
// single partition of a lossy stream, the decoder drops what it has decoded, so it holds
// about a chunk of the file, never the whole.
Status decodeInto(Head& head, ImageStream& stream, Bitmap& bitmap) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return Error{"The WebP decoder does not match its headers."};
    if (bitmap.width != head.size.width || bitmap.height != head.size.height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = bitmap.width;
        config.options.scaled_height = bitmap.height;
    }
    config.output.colorspace = nativePremultipliedARGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = bitmap.pixels.data();
    config.output.u.RGBA.stride = bitmap.stride;
    config.output.u.RGBA.size = bitmap.pixels.size();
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

}  // namespace

bool WebpCodec::matches(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

Expected<PixelSize> WebpCodec::validate(const ImageSource& source) {
    try {
        ImageStream stream(source);
        Expected<Head> head = readHead(stream);
        if (!head) return head.error();
        Bitmap small = Bitmap::blank(std::max(1, head->size.width / 8), std::max(1, head->size.height / 8));
        if (Status status = decodeInto(*head, stream, small); !status) return status.error();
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
        Expected<Head> head = readHead(stream);
        if (!head) return head.error();
        const PixelSize size = scaledSize(head->size, target);
        Bitmap bitmap = Bitmap::blank(size.width, size.height);
        if (Status status = decodeInto(*head, stream, bitmap); !status) return status.error();
        return bitmap;
    } catch (const std::bad_alloc&) {
        return Error{"There is not enough memory to decode the WebP image."};
    }
}
