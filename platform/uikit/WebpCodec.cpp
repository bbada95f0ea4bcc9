#include "platform/uikit/WebpCodec.h"

#include "platform/uikit/ImageLimits.h"

#include <webp/decode.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace {

// Premultiplied 4-byte pixels in the byte order of one native-endian 0xAARRGGBB word.
constexpr WEBP_CSP_MODE nativePremultipliedARGB =
    std::endian::native == std::endian::little ? MODE_bgrA : MODE_Argb;

Expected<PixelSize> readFeatures(std::span<const std::uint8_t> bytes, WebPBitstreamFeatures& features) {
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
        return Error{"The bytes are no WebP image."};
    if (features.has_animation) return Error{"Animated WebP images are not supported."};
    if (!ImageLimits::allows(features.width, features.height)) return Error{"The WebP image is too large."};
    return PixelSize{features.width, features.height};
}

// Decodes into the bitmap's own pixels at the bitmap's size.
Status decodeInto(std::span<const std::uint8_t> bytes, PixelSize full, Bitmap& bitmap) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return Error{"The WebP decoder does not match its headers."};
    if (bitmap.width != full.width || bitmap.height != full.height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = bitmap.width;
        config.options.scaled_height = bitmap.height;
    }
    config.output.colorspace = nativePremultipliedARGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = bitmap.pixels.data();
    config.output.u.RGBA.stride = bitmap.stride;
    config.output.u.RGBA.size = bitmap.pixels.size();
    // All the bytes are given at once, so a stream cut short is reported as missing data.
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) return Error{"The WebP stream ends early."};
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

Expected<PixelSize> WebpCodec::validate(std::span<const std::uint8_t> bytes) {
    WebPBitstreamFeatures features;
    const Expected<PixelSize> full = readFeatures(bytes, features);
    if (!full) return full;
    try {
        Bitmap small = Bitmap::blank(std::max(1, full->width / 8), std::max(1, full->height / 8));
        if (Status status = decodeInto(bytes, *full, small); !status) return status.error();
    } catch (const std::bad_alloc&) {
        return Error{"There is not enough memory to decode the WebP image."};
    }
    return full;
}

Expected<Bitmap> WebpCodec::decode(std::span<const std::uint8_t> bytes, PixelSize target) {
    WebPBitstreamFeatures features;
    const Expected<PixelSize> full = readFeatures(bytes, features);
    if (!full) return full.error();
    try {
        const PixelSize size = scaledSize(*full, target);
        Bitmap bitmap = Bitmap::blank(size.width, size.height);
        if (Status status = decodeInto(bytes, *full, bitmap); !status) return status.error();
        return bitmap;
    } catch (const std::bad_alloc&) {
        return Error{"There is not enough memory to decode the WebP image."};
    }
}
