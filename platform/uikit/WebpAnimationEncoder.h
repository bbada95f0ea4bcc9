#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"
#include "platform/uikit/Bitmap.h"

#include <memory>

struct WebPAnimEncoder;

// An animated WebP built frame by frame through libwebp's animation encoder, which
// stores only what changed from one frame to the next and folds a frame that repeats
// the one before into its duration. It loops forever.
class WebpAnimationEncoder {
public:
    // Every frame is this many pixels; quality is libwebp's, 0 to 100, lossy.
    static Expected<WebpAnimationEncoder> start(int width, int height, float quality = 90);
    ~WebpAnimationEncoder();
    WebpAnimationEncoder(WebpAnimationEncoder&&) noexcept;
    WebpAnimationEncoder& operator=(WebpAnimationEncoder&&) noexcept;

    // A frame shown from its timestamp (milliseconds from the start, rising) until the
    // next frame's.
    Status add(const Bitmap& frame, int timestampMs);
    // The file, the last frame shown until endTimestampMs.
    Expected<Data> finish(int endTimestampMs);

private:
    WebpAnimationEncoder(WebPAnimEncoder* encoder, int width, int height, float quality);
    struct Deleter {
        void operator()(WebPAnimEncoder* encoder) const;
    };
    std::unique_ptr<WebPAnimEncoder, Deleter> m_encoder;
    int m_width = 0;
    int m_height = 0;
    float m_quality = 90;
};
