/*
 * Drives libwebp's animation encoder through one run: start() checks the size and creates it,
 * add() converts and hands over one frame at a time, and finish() closes the timeline and
 * assembles the file. The size given at start() binds every later frame, and the quality is
 * applied to each. Failures are returned as sentences, with libwebp's own reason where it gives
 * one.
 */
#include "platform/uikit/WebpAnimationEncoder.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <string>
#include <vector>

void WebpAnimationEncoder::Deleter::operator()(WebPAnimEncoder* encoder) const {
    WebPAnimEncoderDelete(encoder);
}

WebpAnimationEncoder::WebpAnimationEncoder(WebPAnimEncoder* encoder, int width, int height, float quality)
    : m_encoder(encoder), m_width(width), m_height(height), m_quality(quality) {}
WebpAnimationEncoder::~WebpAnimationEncoder() = default;
// Moving hands over the libwebp encoder and leaves the source without one, so a moved-from object
// is fit only to be destroyed or assigned to.
WebpAnimationEncoder::WebpAnimationEncoder(WebpAnimationEncoder&&) noexcept = default;
WebpAnimationEncoder& WebpAnimationEncoder::operator=(WebpAnimationEncoder&&) noexcept = default;

Expected<WebpAnimationEncoder> WebpAnimationEncoder::start(int width, int height, float quality) {
    if (width <= 0 || height <= 0 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
        return Error{"a WebP animation is 1 to " + std::to_string(WEBP_MAX_DIMENSION) +
                     " pixels a side, not " + std::to_string(width) + " x " + std::to_string(height)};
    WebPAnimEncoderOptions options;
    // The init call fails when the library's ABI version differs from the headers built against,
    // and options would then be unset.
    if (!WebPAnimEncoderOptionsInit(&options)) return Error{"the WebP library does not match its headers"};
    // Zero means looping without end.
    options.anim_params.loop_count = 0;
    // Transparent corners of rounded surfaces stay transparent between frames.
    options.anim_params.bgcolor = 0x00000000;
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
    if (!encoder) return Error{"cannot start a WebP animation"};
    // The returned object owns the encoder from here on, and its Deleter frees it.
    return WebpAnimationEncoder(encoder, width, height, quality);
}

Status WebpAnimationEncoder::add(const Bitmap& frame, int timestampMs) {
    if (frame.width != m_width || frame.height != m_height)
        return Error{"every frame of the animation is " + std::to_string(m_width) + " x " +
                     std::to_string(m_height) + " pixels; this one is " + std::to_string(frame.width) +
                     " x " + std::to_string(frame.height)};
    WebPConfig config;
    if (!WebPConfigInit(&config)) return Error{"the WebP library does not match its headers"};
    config.quality = m_quality;
    // Keep the colours under transparent-but-drawn antialiased edges exact.
    config.exact = 1;
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return Error{"the WebP library does not match its headers"};
    picture.width = m_width;
    picture.height = m_height;
    // Makes the import below store ARGB pixels instead of converting them to YUV first.
    picture.use_argb = 1;
    // The bitmap holds premultiplied words; the encoder takes straight RGBA.
    std::vector<std::uint8_t> rgba(std::size_t(m_width) * std::size_t(m_height) * 4);
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            const RGBA8 pixel = frame.pixel(x, y);
            // Rows are packed without padding: in a frame 100 wide, pixel (3, 2) starts at (2 *
            // 100 + 3) * 4 = 812. The import's stride of width * 4 relies on this.
            std::uint8_t* out = rgba.data() + (std::size_t(y) * std::size_t(m_width) + std::size_t(x)) * 4;
            out[0] = pixel.red;
            out[1] = pixel.green;
            out[2] = pixel.blue;
            out[3] = pixel.alpha;
        }
    if (!WebPPictureImportRGBA(&picture, rgba.data(), m_width * 4)) {
        WebPPictureFree(&picture);
        return Error{"out of memory while encoding a WebP frame"};
    }
    // The result is kept so that the picture's memory is released once, whether or not the frame
    // was taken.
    const bool added = WebPAnimEncoderAdd(m_encoder.get(), &picture, timestampMs, &config);
    WebPPictureFree(&picture);
    if (!added) {
        // The text belongs to the encoder, so it is copied into the message.
        const char* why = WebPAnimEncoderGetError(m_encoder.get());
        return Error{std::string("cannot add a frame to the WebP animation: ") +
                     (why ? why : "unknown error")};
    }
    return success();
}

Expected<Data> WebpAnimationEncoder::finish(int endTimestampMs) {
    // A null frame marks the end and gives the last frame its duration: added at 900 and ended at
    // 1000, it shows for 100 ms. It has to come before assembling.
    if (!WebPAnimEncoderAdd(m_encoder.get(), nullptr, endTimestampMs, nullptr)) {
        const char* why = WebPAnimEncoderGetError(m_encoder.get());
        return Error{std::string("cannot end the WebP animation: ") + (why ? why : "unknown error")};
    }
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(m_encoder.get(), &data)) {
        const char* why = WebPAnimEncoderGetError(m_encoder.get());
        return Error{std::string("cannot assemble the WebP animation: ") + (why ? why : "unknown error")};
    }
    // libwebp allocated the assembled bytes, so they are copied into a Data of our own before
    // WebPDataClear frees them.
    Data bytes(std::vector<std::uint8_t>(data.bytes, data.bytes + data.size));
    WebPDataClear(&data);
    return bytes;
}
